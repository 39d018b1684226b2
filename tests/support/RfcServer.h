// A small RFC 2217 server of the test's own, on 127.0.0.1 at a free port, for what a real
// server cannot be made to do: notifications on demand, answers that differ or never come,
// a refused option, bytes split at any place, a close or reset at any moment. One client.
#pragma once

#include "tests/support/Ser2net.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sarnel::test {

class RfcServer {
public:
    enum Option { Agree, Refuse, Ignore }; // the answer to WILL COM-PORT-OPTION
    explicit RfcServer(Option option = Agree);
    ~RfcServer();
    RfcServer(const RfcServer&) = delete;
    RfcServer& operator=(const RfcServer&) = delete;

    std::string Name() const { return "rfc2217://127.0.0.1:" + std::to_string(FPort); }

    // Whether SET-* requests are answered (with the value asked, or Override for the baud rate
    // when it is not 0).
    void SetAnswering(bool on, std::uint32_t baudOverride = 0);
    // Raw bytes to the client, as they stand (once the connection is taken).
    void Send(const std::string& bytes);
    // One COM-PORT message from the server (the command with its 100 added), IAC doubled.
    void Notify(std::uint8_t command, std::uint8_t value);
    // Ends the connection: a plain close, or a reset.
    void Close(bool reset = false);

    // What the client sent: data (IAC undoubled, commands removed), and its COM-PORT
    // requests as (command, value) in order. Wait* block up to limit for the condition.
    bool WaitData(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::string Data();
    struct Request {
        std::uint8_t Command;
        std::uint32_t Value;
    };
    bool WaitRequest(std::uint8_t command, std::uint32_t value,
                     std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Any value of the command.
    bool WaitCommand(std::uint8_t command,
                     std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::vector<Request> Requests();
    // Requests for which withhold returns true are never answered, whatever SetAnswering says;
    // an empty function withholds none.
    void WithholdAnswers(std::function<bool(const Request&)> withhold);

private:
    void run();
    void parse(std::uint8_t byte);
    void request(const std::vector<std::uint8_t>& body);
    void write(const std::string& bytes);
    void closeClient(); // on the server's thread, under FLock

    Option FOption;
    int FListen = -1;
    int FClient = -1;
    int FStop = -1;
    int FWake = -1;           // tells the server's thread to look at FCloseAsked
    bool FCloseAsked = false; // a reset is asked for
    int FPort = 0;
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FAccepted = false;
    bool FAnswering = true;
    std::uint32_t FBaudOverride = 0;
    std::function<bool(const Request&)> FWithhold;
    std::string FData;
    std::vector<Request> FRequests;
    // parser state
    int FState = 0;
    std::uint8_t FVerb = 0;
    std::vector<std::uint8_t> FSub;
    std::thread FThread;
};

} // namespace sarnel::test
