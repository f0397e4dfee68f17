// The allocation functions keep_string calls. The programs leave them at the standard
// functions; tests swap them to make an allocation fail.
#ifndef FELDO_DEMO_SYSTEM_H
#define FELDO_DEMO_SYSTEM_H

#include <cstddef>

struct DemoSystem {
    char *(*strdup)(const char *text);
    void *(*realloc)(void *block, size_t size);
};
extern DemoSystem demo_system;

// Restores the standard functions.
void demo_system_reset();

#endif // FELDO_DEMO_SYSTEM_H
