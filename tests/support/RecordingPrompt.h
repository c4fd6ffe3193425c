/*
 * Records every message box and answers questions for tests. Message, Question and
 * MessageFromWorker all go through Record under one mutex, so boxes shown from several threads are
 * kept in the order they arrive. Boxes and Texts return copies. Each question gets the answer last
 * set by AnswerQuestionsWith, which is true until a test changes it.
 */
#pragma once

#include "common/Prompt.h"

#include <mutex>
#include <string>
#include <vector>

namespace brightowl::test {

// Stands in for the message boxes: records every box and answers questions from a script.
class RecordingPrompt : public Prompt
{
public:
    struct Box
    {
        std::string caption;
        std::string text;
        PromptIcon icon;
        bool question;
    };

    void Message(const std::string& caption, const std::string& text, PromptIcon icon) override
    {
        Record({caption, text, icon, false});
    }

    // The box is recorded before the answer is read, so the question shows in Boxes even if the
    // answer is changed afterwards.
    bool Question(const std::string& caption, const std::string& text, PromptIcon icon) override
    {
        Record({caption, text, icon, true});
        std::lock_guard lock(mutex_);
        return answer_;
    }

    // The counter argument is ignored: the message is recorded at once, on the calling thread,
    // just as Message records it.
    void MessageFromWorker(const std::string& caption, const std::string& text, PromptIcon icon,
                           const std::atomic<int32_t>&) override
    {
        Record({caption, text, icon, false});
    }

    void AnswerQuestionsWith(bool ok)
    {
        std::lock_guard lock(mutex_);
        answer_ = ok;
    }

    std::vector<Box> Boxes() const
    {
        std::lock_guard lock(mutex_);
        return boxes_;
    }

    std::vector<std::string> Texts() const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const Box& box : boxes_)
            texts.push_back(box.text);
        return texts;
    }

    // Clear forgets the recorded boxes but keeps the scripted answer.
    void Clear()
    {
        std::lock_guard lock(mutex_);
        boxes_.clear();
    }

private:
    void Record(Box box)
    {
        std::lock_guard lock(mutex_);
        boxes_.push_back(std::move(box));
    }

    mutable std::mutex mutex_;
    std::vector<Box> boxes_; // guarded by mutex_
    bool answer_ = true;     // guarded by mutex_
};

} // namespace brightowl::test
