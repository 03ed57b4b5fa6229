// The one error box before the process ends with a fatal failure.
#pragma once

namespace engine {

constexpr unsigned kFatalExitCode = static_cast<unsigned>(-1);

// Shows `text` in a modal error box and returns once the user has closed it, to the first caller
// in the process only. The box runs on a thread of its own while the caller waits without
// dispatching anything, so no message can reach code that would fail again meanwhile. A later
// caller on another thread waits for the end of the process; one on the same thread (possible only
// where no thread could be started for the box) ends the process with kFatalExitCode at once.
void ShowFatalBoxOnce(const char* text);

}  // namespace engine
