// A game whose import entry of QueryPerformanceCounter leads to a push stub (push counter;
// ret) in place of the counter itself, as an executable that a protection or a
// compatibility layer has rerouted has it: the stub in the game's own code, or in memory of
// another module outside the game's image. Set before the plug-in is loaded
// (standin --counter-stub in-image|outside-image).
#ifndef STANDIN_COUNTER_STUB_H
#define STANDIN_COUNTER_STUB_H

namespace standin {

enum class CounterStubPlace { InImage, OutsideImage };

// Points the stand-in's import entry of the counter at a stub that pushes the system's
// counter. False, with a message on standard error, when it cannot be set.
bool routeCounterThroughStub(CounterStubPlace place);

} // namespace standin

#endif
