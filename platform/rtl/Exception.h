#pragma once

#include <exception>
#include <string>

namespace sarnel {

// Base of every error the toolkit raises; the message is what a user sees. The reason, where
// there is one, says in the system's words why (a second line under the message); the
// subject, where there is one, names what failed in the user's words ("Port: ttyUSB0").
class Exception : public std::exception {
public:
    explicit Exception(std::string Msg, std::string AReason = {}, std::string ASubject = {})
        : FMessage(std::move(Msg)), FReason(std::move(AReason)), FSubject(std::move(ASubject)) {}

    const std::string& Message() const noexcept { return FMessage; }
    const std::string& Reason() const noexcept { return FReason; }
    const std::string& Subject() const noexcept { return FSubject; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
    std::string FReason;
    std::string FSubject;
};

// A value could not be converted or assigned (TPersistent::Assign, text to value).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Misuse of the component framework: an invalid or duplicate component name.
class EComponentError : public Exception {
public:
    using Exception::Exception;
};

// Form data that cannot be read; Line() is 1-based, 0 when no line is concerned.
class EFormDataError : public Exception {
public:
    EFormDataError(int ALine, const std::string& Msg)
        : Exception(ALine > 0 ? "line " + std::to_string(ALine) + ": " + Msg : Msg), FLine(ALine) {}

    int Line() const noexcept { return FLine; }

private:
    int FLine;
};

} // namespace sarnel
