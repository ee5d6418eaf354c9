#pragma once

// A batch kernel's choice of instruction set: RODTHERM_EXPORT(name) once
// for each function compiled per target, then RODTHERM_DISPATCH(name)(...)
// calls the version for the processor, chosen at run time; with
// RODTHERM_HIGHWAY_STATIC (the page's build), the one target compiled.

#include <hwy/highway.h>

#ifdef RODTHERM_HIGHWAY_STATIC
#define RODTHERM_EXPORT(name) static_assert(true, "")
#define RODTHERM_DISPATCH(name) HWY_STATIC_DISPATCH(name)
#else
#define RODTHERM_EXPORT(name) HWY_EXPORT(name)
#define RODTHERM_DISPATCH(name) HWY_DYNAMIC_DISPATCH(name)
#endif
