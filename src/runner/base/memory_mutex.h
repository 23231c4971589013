// "MemoryManagerMutex": the re-entrant lock around string reference-count
// decrements, created on first use.
#pragma once

void MemoryManagerMutex_Lock();
void MemoryManagerMutex_Unlock();
