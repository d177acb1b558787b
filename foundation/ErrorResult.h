#pragma once

#include <cstdint>
#include <string>

// Holds the outcome of a load: code 0 means no error. The first error wins, so a load that
// fails in several places reports the cause rather than its consequences.
class ErrorReporter {
public:
    std::int32_t errorCode() const { return code_; }
    const std::string& errorMessage() const { return message_; }
    bool hasError() const { return code_ != 0; }

    // Records the code and message only while no error is recorded (code 0).
    void recordError(std::int32_t code, const std::string& message) {
        if (code_ != 0) return;
        code_ = code;
        message_ = message;
    }
    void clearError() {
        code_ = 0;
        message_.clear();
    }

private:
    std::int32_t code_ = 0;
    std::string message_;
};

class IErrorResult {
public:
    virtual ~IErrorResult() = default;
    virtual void setError(std::int32_t code, const std::string& message) = 0;
};

class ErrorResult : public ErrorReporter, public IErrorResult {
public:
    ErrorResult() = default;
    // Takes over the reporter's code and message.
    explicit ErrorResult(const ErrorReporter& reporter) : ErrorReporter(reporter) {}
    ErrorResult(const ErrorResult&) = default;
    ErrorResult& operator=(const ErrorResult&) = default;

    void setError(std::int32_t code, const std::string& message) override { recordError(code, message); }
};
