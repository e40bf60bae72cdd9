#pragma once
/* C-callable control of the host's one virtual display. On X11 it is a RandR monitor that the
 * desktop lists while it exists; its display id is the monitor's name atom. No lock of its own:
 * every caller goes through VirtualDisplayController's lock. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Brings up a width x height display called `name`, or returns the id of the one that exists.
 * 0 on failure, with the reason copied (NUL-terminated, truncated) to `error` when it is not
 * NULL. The serial number identifies a hardware display and has no X11 counterpart. */
uint32_t KTNVirtualDisplayCreate(uint32_t width, uint32_t height, uint64_t serialNumber, const char* name,
                                 char* error, size_t errorSize);
/* Removes the virtual display, if there is one, and gives back the screen size it grew. */
void KTNVirtualDisplayDestroy(void);
/* Removes a display called `name` that an earlier run left behind (a killed process cannot
 * remove its own), and gives the screen back the size it had before that run grew it. Does
 * nothing while this process has a display. True when something was removed or restored. */
bool KTNVirtualDisplayRemoveLeftover(const char* name);
/* A virtual display exists. */
bool KTNVirtualDisplayIsActive(void);
/* Its id, 0 when there is none. */
uint32_t KTNVirtualDisplayCurrentID(void);
/* Shows on `displayID` what `mirroredDisplayID` shows (X11: gives it the same rectangle of the
 * desktop). False when either display is unknown or the server refuses. */
bool KTNConfigureMirror(uint32_t displayID, uint32_t mirroredDisplayID);

#ifdef __cplusplus
}
#endif
