#pragma once

// Takes the dialogs' message boxes while it lives: each box's request is kept instead of a
// modal box being shown, and Yes/No boxes get the answer the test chose.

#include <string>
#include <utility>
#include <vector>

#include "ui/message_box_widget.h"

namespace quenmar::test {

class MessageCapture {
  public:
    explicit MessageCapture(MessageAnswer yesNoAnswer = MessageAnswer::kYes)
        : answer_(yesNoAnswer) {
        previous_ = SetMessageBoxHook([this](const MessageRequest& request) {
            requests_.push_back(request);
            return request.buttons == MessageButtons::kYesNo ? answer_ : MessageAnswer::kOk;
        });
    }
    ~MessageCapture() { SetMessageBoxHook(std::move(previous_)); }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    void answer(MessageAnswer a) { answer_ = a; }
    const std::vector<MessageRequest>& requests() const { return requests_; }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const MessageRequest& r : requests_)
            out.push_back(r.text.toStdString());
        return out;
    }
    void clear() { requests_.clear(); }

  private:
    MessageAnswer answer_;
    MessageBoxHook previous_;
    std::vector<MessageRequest> requests_;
};

}  // namespace quenmar::test
