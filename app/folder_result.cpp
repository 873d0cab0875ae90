/*
 * Gathers what one folder's run did and, when given an output, writes it as a single JSON object.
 * The calls made during the run only store; write_head then emits everything stored so far, once,
 * from begin_diff or, when no diff was opened, from finish. Facts, fates and failures must
 * therefore be in before the first of those two calls, while an error set later still counts,
 * because finish works it out last. Without an output json_ stays empty, and the gathered fates
 * still answer changed().
 */
#include "app/folder_result.h"

#include <algorithm>

#include "app/state_paths.h"
#include "app/json_facts.h"
#include "platform/names.h"

namespace confmerge {

namespace {

std::string_view fate_name(OutputFate fate) {
  switch (fate) {
    case OutputFate::kUnchanged: return "unchanged";
    case OutputFate::kReplaced: return "replaced";
    case OutputFate::kCreated: return "created";
  }
  return "";
}

std::string_view answer_name(Settled how) {
  switch (how) {
    case Settled::kRetry: return "retry";
    case Settled::kDefault: return "default";
    case Settled::kDefaultSilently: return "default_silently";
    case Settled::kQuit: return "quit";
    case Settled::kInterrupted: return "interrupted";
  }
  return "";
}

bool ended_run(Settled how) { return how == Settled::kQuit || how == Settled::kInterrupted; }

}  // namespace

FolderResult::FolderResult(std::string folder, bool dry_run, DiffOutput* out)
    : folder_(std::move(folder)), dry_run_(dry_run), out_(out) {
  if (out_ != nullptr) json_.emplace(*out_);
}

void FolderResult::settled(const FailureRecord& failure, const CallStack& calls, Settled how) {
  Failure kept{failure, {}, how};
  const auto& entries = calls.entries();
  // Copied in reverse, so that the innermost call comes first and the kept failure does not depend
  // on the caller's stack afterwards.
  kept.called_from.assign(entries.rbegin(), entries.rend());
  failures_.push_back(std::move(kept));
}

void FolderResult::output_written(std::string_view name, OutputFate fate) {
  // std::max relies on the order of OutputFate's values: an output created and then replaced stays
  // kCreated, and one replaced and then reported unchanged stays kReplaced. A name that matches
  // none of kOutputs changes nothing.
  for (std::size_t i = 0; i < kOutputs.size(); ++i)
    if (platform::equal_folded(name, kOutputs[i])) fates_[i] = std::max(fates_[i], fate);
}

bool FolderResult::changed() const {
  return std::any_of(fates_.begin(), fates_.end(),
                     [](OutputFate fate) { return fate != OutputFate::kUnchanged; });
}

void FolderResult::write_head() {
  if (head_written_ || !json_) return;
  head_written_ = true;
  JsonLine& json = *json_;
  json.begin_object();
  json.text("folder", folder_);
  json.field("dry_run", dry_run_);
  json.field("changed", changed());
  Json outputs = Json::object();
  for (std::size_t i = 0; i < kOutputs.size(); ++i)
    outputs[std::string(kOutputs[i])] = fate_name(fates_[i]);
  json.field("outputs", outputs);
  write_json_facts(facts_, json);
  json.begin_array("failures");
  for (const Failure& failure : failures_) {
    const FailureRecord& record = failure.record;
    Json object;
    put_text(object, "message", compose_message(record));
    object["subsystem"] = record.subsystem;
    // An empty Json is null, so the key is present in every entry, with or without a subcode.
    object["subcode"] = record.subcode ? Json(*record.subcode) : Json();
    object["description"] = record.description;
    put_text(object, "file", record.file_name);
    put_text(object, "operation", record.operation);
    object["dos_error"] = record.os_code;
    Json called_from = Json::array();
    for (const CallStack::Entry& entry : failure.called_from)
      called_from.push_back({{"routine", entry.name}, {"position", entry.position}});
    object["called_from"] = std::move(called_from);
    object["answer"] = answer_name(failure.how);
    json.element(object);
  }
  json.end_array();
}

JsonLine* FolderResult::begin_diff() {
  if (!json_) return nullptr;
  write_head();
  json_->begin_array("diff");
  diff_open_ = true;
  return &*json_;
}

std::string FolderResult::error_for(int status) const {
  // Sources are tried in a fixed order: status 0 gives no error even if one was set, then comes
  // the message from set_error, then the latest failure answered with quit or interrupted. After
  // these, a status above 128 is read as 128 plus a signal number, so 130 asks interrupted_text
  // for signal 2.
  if (status == 0) return "";
  if (!error_.empty()) return error_;
  // The failure that ended the run, as Quit tells it on standard error.
  for (auto it = failures_.rbegin(); it != failures_.rend(); ++it) {
    if (!ended_run(it->how)) continue;
    const std::string note = os_note(it->record);
    return compose_message(it->record) + (note.empty() ? "" : " " + note);
  }
  if (status > 128) {
    const std::string text = interrupted_text(status - 128, CallStack());
    return text.substr(1);  // without the line break it starts with
  }
  return "Not done: a step was given up";
}

void FolderResult::finish(int status) {
  if (!json_) return;
  write_head();
  // The diff array has to be closed before the next key, or "error" and "status" would land inside
  // it.
  if (diff_open_) json_->end_array();
  const std::string error = error_for(status);
  if (error.empty())
    json_->field("error", Json());
  else
    json_->text("error", error);
  json_->field("status", status);
  json_->end_object();
  json_->end_line();
}

}  // namespace confmerge
