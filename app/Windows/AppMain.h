// The program: single instance, Qt and the UI framework, texts and settings, the main
// window and the message loops, the event loop, and the orderly end.
#pragma once

namespace Remuxel {

// Answers 0, also when another instance runs (then at once, showing nothing).
int RemuxelMain(int argc, char** argv);

}  // namespace Remuxel
