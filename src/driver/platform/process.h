#pragma once

#include <string_view>

namespace quarnex::driver::platform {

// Makes the process safe to run whatever started it, before anything else happens:
// standard descriptors that were closed are opened on the null device, so that no archive
// or output file can take their numbers and receive console text; a console that goes
// away (a closed pipe) and a file size limit show as failed writes instead of killing the
// process half way through the archive.
void prepareProcess();

// Ctrl-C and the like (SIGINT, SIGTERM and SIGHUP on POSIX; Ctrl-C, Ctrl-Break and a closed
// console window on Windows) no longer end the process where it stands: the first one is
// noted, for the run to wind down and leave nothing half written; a second one ends the
// process at once, as it would have without this.
void catchInterrupts();
// Bytes that give the terminal back as the program found it (the rows it took), written by
// a second interrupt just before it ends the process, by SIGQUIT, and before a stop (Ctrl-Z)
// on POSIX; `bytes` replaces what was set before (empty: nothing). At most 95 bytes are kept.
void setTerminalRestore(std::string_view bytes);
// Those bytes, for the signal handlers; safe in a signal handler.
std::string_view terminalRestoreBytes();
// A signal handler wrote them (a stop): the terminal is as it was found. Then
// terminalGivenBack() is true, once.
void noteTerminalGivenBack();
bool terminalGivenBack();
// The interrupt that arrived (a signal number on POSIX), or 0 while none has. May be asked
// from any thread at any time.
int interruptSignal();
// The exit status of a run that an interrupt ended: 128 + the signal number on POSIX,
// STATUS_CONTROL_C_EXIT on Windows.
int interruptedExitStatus(int signal);

}  // namespace quarnex::driver::platform
