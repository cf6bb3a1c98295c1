/*
 * Limits glibc's malloc to one arena; the call's result is ignored.
 */
#include "tui/heap.h"

#include <malloc.h>

namespace tavrik::tui {

void use_one_heap_arena() { (void)mallopt(M_ARENA_MAX, 1); }

}  // namespace tavrik::tui
