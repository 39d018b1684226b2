// The end of a Windows thread, in plain types (its file includes <windows.h>).
#pragma once

namespace sarnel::win {

// Calls destroy(object) when the calling thread ends; one object per thread.
void DestroyAtThreadEnd(void* object, void (*destroy)(void*));

} // namespace sarnel::win
