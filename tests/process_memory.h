// The memory this process holds, comparable between two moments of one process.
#pragma once

#include <windows.h>

// The process's committed private memory in bytes.
SIZE_T PrivateBytes();
