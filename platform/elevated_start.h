#pragma once

#include <string>
#include <system_error>
#include <type_traits>

namespace zandrel::platform {

// Starts a program with administrator rights through the desktop's elevation prompt
// (pkexec, or the program named by $ZANDREL_ELEVATOR) and waits until the prompt has been
// answered: pkexec refuses a caller whose parent has died, so it stays our child until the
// program has started or the elevator has ended. The program gets only what it needs to
// reach the display (no home, XDG folders or session bus of the user), so it works in
// root's own folders and leaves nothing of root's in the user's. True when the program
// started, even when it has ended already, whatever its own status; false with ec set
// when it did not: an ElevationError, or the errno of a program or elevator that is not
// there.
bool startElevated(const std::string& program, std::error_code& ec);

// Why the elevator did not start the program, told by its exit status.
enum class ElevationError {
    declined = 1,       // the prompt was dismissed (pkexec's 126)
    notGranted,         // not authorised, no authentication agent, or the elevator failed
    programNotStarted,  // the program is there but could not be run
};
const std::error_category& elevationCategory();
std::error_code make_error_code(ElevationError error);

}  // namespace zandrel::platform

template <>
struct std::is_error_code_enum<zandrel::platform::ElevationError> : std::true_type {};
