#pragma once
// How the process's heap is set up, before any thread starts.

namespace tavrik::tui {

// One malloc arena for every thread. By default each thread that allocates
// gets its own arena; the push channel's reader allocates the decoded orders
// that the screen then keeps for the whole day, and its arena stays
// fragmented around them (≈ 1 MiB resident after a busy day). The threads
// allocate little at the same time, so sharing one arena costs no speed.
void use_one_heap_arena();

}  // namespace tavrik::tui
