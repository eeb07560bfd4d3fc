# Build speed: a faster linker, and one precompiled header of Qt and the standard library shared
# by every C++ target of the build. Nothing here changes what is compiled or linked, only how
# quickly; every target gets it without asking (halvorin_share_precompiled_headers() runs once
# after the last folder is added).
#
#   HALVORIN_PCH=OFF      no precompiled header: each file must then include all it uses, which
#                         the shared header would otherwise hide (turn it off to check that).
#                         Off by default in a build through ccache, which caches no compilation
#                         that reads a precompiled header: there the cache gains more.
#   HALVORIN_LINKER=...   mold, lld, or "default" for the compiler's own; empty picks mold, else
#                         lld, when installed
#
# A target opts out of the shared header with set_target_properties(X PROPERTIES HALVORIN_NO_PCH
# ON). A target with compile options of its own besides warnings (the libFuzzer harnesses) is left
# out by itself, and so is one that links a library passing on such options: a precompiled header
# is only valid for the options it was made with.

set(halvorin_pch_default ON)
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set(halvorin_pch_default OFF)
endif()
option(HALVORIN_PCH "Share one precompiled header of Qt and the standard library"
    ${halvorin_pch_default})

# --- Linker ---------------------------------------------------------------------------------------
# The test programs each link Qt with debug information: with the default linker that is a large
# share of the build.
set(HALVORIN_LINKER "" CACHE STRING "Linker to use: mold, lld, default (empty: mold, else lld)")
set(halvorin_linker "${HALVORIN_LINKER}")
if(halvorin_linker STREQUAL "")
    find_program(HALVORIN_MOLD_PROGRAM mold)
    find_program(HALVORIN_LLD_PROGRAM ld.lld)
    mark_as_advanced(HALVORIN_MOLD_PROGRAM HALVORIN_LLD_PROGRAM)
    if(HALVORIN_MOLD_PROGRAM)
        set(halvorin_linker mold)
    elseif(HALVORIN_LLD_PROGRAM)
        set(halvorin_linker lld)
    else()
        set(halvorin_linker default)
    endif()
endif()
if(NOT halvorin_linker STREQUAL "default")
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS "-fuse-ld=${halvorin_linker}")
    check_cxx_source_compiles("int main() { return 0; }" HALVORIN_LINKER_${halvorin_linker}_WORKS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(HALVORIN_LINKER_${halvorin_linker}_WORKS)
        add_link_options("-fuse-ld=${halvorin_linker}")
        message(STATUS "Linking with ${halvorin_linker}")
    else()
        message(STATUS "${halvorin_linker} does not link here: the compiler's own linker is used")
    endif()
endif()

# --- Precompiled header ---------------------------------------------------------------------------
# What most of our files and tests include. Only headers that read no macro that differs between
# our targets: QtTest reads the QT_*_LIB macros and each test's QT_TESTCASE_SOURCEDIR, so it stays
# out. The module prefix (QtCore/...) lets a target that links Qt Core alone use the same header.
set(HALVORIN_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <functional> <map> <memory> <mutex>
    <optional> <string> <thread> <utility> <vector>
    <QtCore/QByteArray> <QtCore/QDir> <QtCore/QElapsedTimer> <QtCore/QFile> <QtCore/QFileInfo>
    <QtCore/QJsonDocument> <QtCore/QJsonObject> <QtCore/QList> <QtCore/QLoggingCategory>
    <QtCore/QMetaType> <QtCore/QObject> <QtCore/QPointer> <QtCore/QRegularExpression>
    <QtCore/QString> <QtCore/QStringList> <QtCore/QTemporaryDir> <QtCore/QTextStream>
    <QtCore/QThreadPool> <QtCore/QTimer> <QtCore/QVariant>
    <QtGui/QAction> <QtGui/QColor> <QtGui/QIcon> <QtGui/QImage> <QtGui/QKeyEvent>
    <QtGui/QPalette>
    <QtWidgets/QApplication> <QtWidgets/QComboBox> <QtWidgets/QGridLayout> <QtWidgets/QLabel>
    <QtWidgets/QMainWindow> <QtWidgets/QMessageBox> <QtWidgets/QPushButton>
    <QtWidgets/QStatusBar> <QtWidgets/QVBoxLayout> <QtWidgets/QWidget>)

# The header is made once, by a small target that carries only what every user has in common:
# the project's definitions and options and Qt Core's. A user may define more, never less or
# otherwise (clang refuses a header made with a macro defined differently, and a macro defined
# only for the header would leak into its users). Qt Core makes every user, library or program,
# position-independent code (-fPIC), so one header serves both.
function(halvorin_make_pch_owner)
    set(dir "${PROJECT_BINARY_DIR}/halvorin_pch")
    file(WRITE "${dir}/halvorin_pch.cpp.in" "// The shared precompiled header's own compilation.\n")
    configure_file("${dir}/halvorin_pch.cpp.in" "${dir}/halvorin_pch.cpp" COPYONLY)
    add_library(halvorin_pch STATIC "${dir}/halvorin_pch.cpp")
    target_link_libraries(halvorin_pch PRIVATE Qt6::Core)
    target_precompile_headers(halvorin_pch PRIVATE ${HALVORIN_PCH_HEADERS})
    set_target_properties(halvorin_pch PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
        EXCLUDE_FROM_ALL ON UNITY_BUILD OFF)
endfunction()


# Whether target (or what it links, at any depth) links lib; and the compile options that what
# it links passes on to it, beside warnings, include folders and the -fPIC every Qt user gets.
function(halvorin_links_transitively target lib out options_out)
    set(pending "${target}")
    set(seen "")
    set(found OFF)
    set(passed_on "")
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen OR NOT TARGET "${current}")
            continue()
        endif()
        list(APPEND seen "${current}")
        get_target_property(aliased "${current}" ALIASED_TARGET)
        if(aliased)
            list(APPEND pending "${aliased}")
            continue()
        endif()
        if(current STREQUAL lib)
            set(found ON)
        endif()
        get_target_property(interface_options "${current}" INTERFACE_COMPILE_OPTIONS)
        if(interface_options)
            list(FILTER interface_options EXCLUDE REGEX
                "^(-W|-I|-isystem|-fPIC$|\\$<\\$<COMPILE_LANGUAGE:CXX>:-W)")
            list(APPEND passed_on ${interface_options})
        endif()
        get_target_property(type "${current}" TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct "${current}" LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface "${current}" INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link IN LISTS links)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            if(NOT link MATCHES "^\\$<")
                list(APPEND pending "${link}")
            endif()
        endforeach()
    endwhile()
    set(${out} ${found} PARENT_SCOPE)
    set(${options_out} ${passed_on} PARENT_SCOPE)
endfunction()

function(halvorin_collect_targets dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        halvorin_collect_targets("${sub}" more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# A target's moc compilation (mocs_compilation.cpp) holds the meta-objects of its headers; when no
# header of the target declares one (a test keeps its own in its .cpp), the file is empty, and
# loading the header for it would cost more than compiling the whole file does.
function(halvorin_skip_pch_for_empty_moc_file target)
    get_target_property(automoc ${target} AUTOMOC)
    if(NOT automoc)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(headers "")
    foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE path)
        if(path MATCHES "\\.(h|hpp|hxx)$")
            list(APPEND headers "${path}")
        elseif(path MATCHES "\\.(cpp|cc|cxx)$")
            # moc also reads the header beside a source file, listed or not.
            string(REGEX REPLACE "\\.[a-z]+$" "" stem "${path}")
            list(APPEND headers "${stem}.h" "${stem}_p.h")
        endif()
    endforeach()
    foreach(header IN LISTS headers)
        if(EXISTS "${header}")
            file(STRINGS "${header}" declares REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
            if(declares)
                return()
            endif()
        endif()
    endforeach()
    get_target_property(autogen_dir ${target} AUTOGEN_BUILD_DIR)
    if(NOT autogen_dir)
        get_target_property(binary_dir ${target} BINARY_DIR)
        set(autogen_dir "${binary_dir}/${target}_autogen")
    endif()
    set_source_files_properties("${autogen_dir}/mocs_compilation.cpp" TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Gives every C++ target that links Qt the shared precompiled header. Called once, at the end of
# the top CMakeLists.txt, when every target exists.
function(halvorin_share_precompiled_headers)
    if(NOT HALVORIN_PCH)
        return()
    endif()
    halvorin_make_pch_owner()
    get_property(common_options DIRECTORY "${PROJECT_SOURCE_DIR}" PROPERTY COMPILE_OPTIONS)
    halvorin_collect_targets("${PROJECT_SOURCE_DIR}" targets)
    set(shared 0)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$"
           OR target STREQUAL "halvorin_pch")
            continue()
        endif()
        # A program built as a position-independent executable (-fPIE) cannot use a header made
        # for -fPIC code.
        get_target_property(pie ${target} POSITION_INDEPENDENT_CODE)
        if(type STREQUAL "EXECUTABLE" AND pie)
            continue()
        endif()
        get_target_property(opted_out ${target} HALVORIN_NO_PCH)
        get_target_property(own_pch ${target} PRECOMPILE_HEADERS)
        get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
        if(opted_out OR own_pch OR reused)
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        if(NOT sources MATCHES "\\.(cpp|cc|cxx)(;|$)")
            continue()
        endif()
        # Options beyond the project's change the code or the language the header was made for.
        get_target_property(options ${target} COMPILE_OPTIONS)
        if(NOT options)
            set(options "")
        endif()
        list(REMOVE_ITEM options ${common_options})
        list(FILTER options EXCLUDE REGEX "^-W")
        if(options)
            continue()
        endif()
        halvorin_links_transitively(${target} Qt6::Core links_qt passed_on)
        if(NOT links_qt OR passed_on)
            continue()
        endif()
        # (With gcc, CMake adds -Winvalid-pch: a header gcc cannot use is said, not passed over.)
        target_precompile_headers(${target} REUSE_FROM halvorin_pch)
        halvorin_skip_pch_for_empty_moc_file(${target})
        math(EXPR shared "${shared} + 1")
    endforeach()
    message(STATUS "${shared} targets share the precompiled header")
endfunction()
