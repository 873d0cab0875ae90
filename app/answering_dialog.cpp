/*
 * Answers failures from a fixed GivenAnswer: ask() settles on a wanted choice, looks it up among
 * those offered and returns its index. The last failure's text and its retry count carry over
 * between calls, so the retry limit holds only while the same dialog object is asked.
 */
#include "app/answering_dialog.h"

#include <algorithm>
#include <string>

#include "app/failure_catalogue.h"

namespace confmerge {

namespace {

constexpr std::string_view kQuit = "Quit";
constexpr std::string_view kRetry = "Retry";
constexpr std::string_view kDefault = "Default";

class AnsweringDialog final : public Dialog {
 public:
  AnsweringDialog(platform::Env& console, GivenAnswer answer) : console_(console), answer_(answer) {}

  DialogResult ask(std::string_view message, std::string_view os_note,
                   const std::vector<std::string>& choices) override {
    std::string failure(message);
    if (!os_note.empty()) failure.append(" ").append(os_note);
    // Compared before last_ is overwritten. The OS note is part of the text, so the same message
    // with another note starts again at 0.
    retries_ = failure == last_ ? retries_ : 0;
    last_ = failure;

    std::string_view wanted = kQuit;
    if (answer_ == GivenAnswer::kDefault) wanted = kDefault;
    // With kRetries 3, one failure asked four times running finds retries_ at 0, 1, 2 and then 3:
    // three Retries, then Quit.
    if (answer_ == GivenAnswer::kRetry && retries_ < kRetries) wanted = kRetry;
    const auto offered = std::find(choices.begin(), choices.end(), wanted);
    if (wanted == kQuit || offered == choices.end()) return chosen(choices, kQuit);

    // The count goes up only here, past the early return, so a Retry that was not offered uses up
    // none.
    const std::string told =
        wanted == kRetry ? format_message(message::kAnsweredRetry,
                                          {std::to_string(++retries_), std::to_string(kRetries), failure})
                         : format_message(message::kAnswered, {std::string(wanted), failure});
    console_.write_error(told + "\n");
    return {DialogResult::Kind::Chosen, static_cast<std::size_t>(offered - choices.begin())};
  }

 private:
  static DialogResult chosen(const std::vector<std::string>& choices, std::string_view choice) {
    // A missing choice yields choices.size(), one past the last valid index.
    const auto at = std::find(choices.begin(), choices.end(), choice);
    // Every failure offers Quit; without it the report takes Quit all the
    // same (no choice it knows).
    return {DialogResult::Kind::Chosen, static_cast<std::size_t>(at - choices.begin())};
  }

  // Held by reference: the console must outlive the dialog.
  platform::Env& console_;
  GivenAnswer answer_;
  std::string last_;  // the failure answered last
  int retries_ = 0;   // Retries given to it so far
};

}  // namespace

std::unique_ptr<Dialog> make_answering_dialog(platform::Env& console, GivenAnswer answer) {
  return std::make_unique<AnsweringDialog>(console, answer);
}

}  // namespace confmerge
