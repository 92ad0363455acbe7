// What thread-probe-dll.dll notes of its start for thread-probe.exe.
#ifndef KELMORA_TESTS_LAUNCHER_THREAD_PROBE_H
#define KELMORA_TESTS_LAUNCHER_THREAD_PROBE_H

struct ThreadProbeRecord {
    unsigned long attachThread = 0;  // the thread of its DLL_PROCESS_ATTACH
    bool kelmoraAtAttach = false;    // kelmora.dll was in the process then
    int threadAttaches = 0;          // DLL_THREAD_ATTACH notifications so far
};

#ifdef THREAD_PROBE_DLL
#define THREAD_PROBE_API __declspec(dllexport)
#else
#define THREAD_PROBE_API __declspec(dllimport)
#endif
extern "C" THREAD_PROBE_API const ThreadProbeRecord* threadProbeRecord();

#endif
