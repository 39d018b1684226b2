// A TThread whose body is a function, for the thread tests.
#pragma once

#include "platform/gui/Thread.h"

#include <functional>
#include <utility>

namespace sarnel::test {

// A thread whose body is a function; stops in its own destructor, as derived classes must.
class TFunctionThread : public TThread {
public:
    explicit TFunctionThread(std::function<void(TFunctionThread&)> Body) : FBody(std::move(Body)) {}
    ~TFunctionThread() override { Stop(); }

    using TThread::SetReturnValue;
    using TThread::Synchronize;

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TFunctionThread&)> FBody;
};

} // namespace sarnel::test
