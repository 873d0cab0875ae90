#include "engine/engine.h"

#include <utility>

#include "engine/table_file.h"
#include "platform/names.h"

namespace confmerge {

Engine::Engine(platform::Env& env, FailureReport& report, CallStack& calls)
    : env_(env), report_(report), calls_(calls) {
  calls_.set_checkpoint(
      [](void* context) {
        Engine& db = *static_cast<Engine*>(context);
        if (db.ending_) return;
        if (const int signal = db.env_.interrupted()) {
          db.ending_ = true;  // one report of it; the tables are closed on the way out
          db.report_.interrupted(signal);
        }
      },
      this);
}

void Engine::note_kept(std::string output) {
  complete_ = false;
  for (const std::string& k : kept_)
    if (k == output) return;
  kept_.push_back(std::move(output));
}

Engine::~Engine() {
  calls_.set_checkpoint(nullptr, nullptr);
  // Tables still open when the engine goes are closed completely; nothing
  // can be reported any more.
  ending_ = true;
  for (int area = 1; area <= kAreas; ++area) close(area);
}

Answer Engine::raise(const Failure& failure, Offers offers, const About& about) {
  if (ending_) return Answer::Default;
  const Answer answer = report_.report(make_failure(failure, offers, about));
  if (answer == Answer::Default) answered_default_ = true;
  return answer;
}

void Engine::close_all_after_quit() {
  ending_ = true;
  for (int area = 1; area <= kAreas; ++area) close(area);
}

void Engine::put(int area, std::unique_ptr<TableFile> table) {
  Area& a = areas_[static_cast<std::size_t>(area)];
  a.table = std::move(table);
  a.alias.clear();
}

void Engine::set_alias(int area, std::string alias) {
  areas_[static_cast<std::size_t>(area)].alias = std::move(alias);
}

void Engine::close(int area) {
  if (area < 1 || area > kAreas) return;
  Area& a = areas_[static_cast<std::size_t>(area)];
  if (!a.table) return;
  // The area is empty from here on, whatever the close reports: a failure
  // while closing must not leave a half-closed table behind.
  std::unique_ptr<TableFile> table = std::move(a.table);
  a.alias.clear();
  table->close();
}

int Engine::lowest_free_area() const {
  for (int area = 1; area <= kAreas; ++area)
    if (!areas_[static_cast<std::size_t>(area)].table) return area;
  return 0;
}

int Engine::area_of_alias(std::string_view alias) const {
  if (alias.empty()) return 0;
  for (int area = 1; area <= kAreas; ++area) {
    const Area& a = areas_[static_cast<std::size_t>(area)];
    if (a.table && platform::equal_folded(a.alias, alias)) return area;
  }
  return 0;
}

TableFile* Engine::no_current(std::string_view operation, const Failure& failure) {
  raise(failure, kQuitOnly, {.operation = operation});
  return nullptr;
}

}  // namespace confmerge
