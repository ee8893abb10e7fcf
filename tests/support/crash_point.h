// The tests' crash points (src/frame/test_hook.h): MEDSETTLE_CRASH_AT names
// the step boundary at which the process SIGKILLs itself; a hook, when set,
// runs first at every point (to cut the database there, for instance).
#pragma once

namespace testenv {

using CrashHook = void (*)(const char *name, void *user);
void SetCrashHook(CrashHook hook, void *user);

}  // namespace testenv
