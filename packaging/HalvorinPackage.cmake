# The Debian package: `cpack -G DEB` in the build folder. Make it from a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr, the prefix the package installs to, because the program looks
# for its licence files under the prefix it was built for (scripts/check-package does so).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvorin)
set(CPACK_PACKAGE_VENDOR Tarvex)
set(CPACK_PACKAGE_CONTACT "Tarvex <support@tarvex.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.tarvex.example/halvorin")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console for Tarvex grating monochromators")
# The long description as plain paragraphs: CPack puts the summary above it, indents each line
# by the one space of a control field and turns the empty line into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Halvorin finds the Tarvex monochromators on the computer's USB serial ports and
drives the one picked: it sets the output wavelength (260 to 1100 nm, or the
white light of the zeroth order), switches the output, runs timed wavelength
scans and leads the user through the spectral and zeroth-order calibrations.

The package holds the console halvorin, the command-line tool halvorin-cli,
the instrument simulator halvorin-sim and the Tango device server
halvorin-tango, which makes the instrument a device of a Tango control system
(with a systemd unit template to run it as a service), and a udev rule that
lets the user logged in at the seat use the instrument without root.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps, which names the runtime packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_LIST_DIR}/debian/postinst" "${CMAKE_CURRENT_LIST_DIR}/debian/prerm"
    "${CMAKE_CURRENT_LIST_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/" "/\\\\.git/")
include(CPack)
