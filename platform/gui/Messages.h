// Hidden windows and Win32-style sent messages, served by the GUI thread.
//
// A hidden window exists only to receive messages; its procedure always runs on the GUI
// thread (the thread that created Application()). The user32 names live in sarnel::win beside
// the serial API, with their Win32 types and values; the framework's own names (TMessage,
// AllocateHWnd) live in sarnel.
#pragma once

#include <cstdint>
#include <functional>

namespace sarnel {
namespace win {

using BOOL = int;
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Opaque window handle; 0 (nullptr) is no window. A handle is never reused for another window
// while the process runs, so a stale handle is simply refused.
struct HWND__;
using HWND = HWND__*;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_USER = 0x0400;

// Runs the window's procedure on the GUI thread and returns its result.
// - Called on the GUI thread: the procedure runs at once, nested; InSendMessage() is false in it.
// - Called on any other thread: the message joins the GUI thread's queue (behind earlier sent
//   messages and Synchronize calls, which all run in the order queued) and the caller blocks
//   until the procedure replies (ReplyMessage) or returns.
// A handle that names no window (0, or already deallocated, also while the message waited in
// the queue) gives 0 without calling anything. An exception that leaves the procedure goes to
// Application().HandleException and the sender gets 0 (or the value already replied).
LRESULT SendMessageA(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);

// True inside a procedure handling a message sent by another thread (also after the reply);
// false in one sent from the GUI thread itself and outside any procedure.
BOOL InSendMessage();

// Inside a procedure handling a message sent by another thread: releases the sender at once
// with Result as the value SendMessageA returns; the procedure goes on running and its own
// result is then ignored. Returns false (and does nothing) anywhere else, or when already
// replied.
BOOL ReplyMessage(LRESULT Result);

// Default handling of a message a hidden window does not know: nothing happens, result 0.
LRESULT DefWindowProcA(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);

} // namespace win

struct TMessage {
    win::UINT Msg = 0;
    win::WPARAM WParam = 0;
    win::LPARAM LParam = 0;
    win::LRESULT Result = 0;
};

// A window procedure: reads the message and stores its answer in Result.
using TWndMethod = std::function<void(TMessage&)>;

// Creates a hidden window whose messages run Method on the GUI thread. Any thread may send to
// it; create and destroy it on the GUI thread. Throws std::invalid_argument for an empty Method.
win::HWND AllocateHWnd(TWndMethod Method);

// Destroys the window: messages still queued for it are answered with 0 without running the
// procedure. Safe from inside the window's own procedure (the running call completes), and
// for 0 or an unknown handle (nothing happens).
void DeallocateHWnd(win::HWND Wnd);

} // namespace sarnel
