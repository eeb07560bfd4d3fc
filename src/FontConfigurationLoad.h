#pragma once

// The system's font configuration (its files parsed, its font caches mapped), loaded on a thread
// of its own while the application object is being built. Left to the platform's font database,
// the same load runs on the user-interface thread at the first use of fonts, before the splash
// screen can show; begun early, that first use finds it done.
//
// The configuration is the font library's, one per process; so is its load. Where the program
// is built without the font library, both calls do nothing.
//
// Threads: both called on the main thread; the load runs on a thread of its own.
namespace startup {

// Begins the load unless one is under way. Needs nothing of Qt.
void begin_font_configuration_load();

// Returns once a load begun has ended (at once when none was begun).
void await_font_configuration_load();

}  // namespace startup
