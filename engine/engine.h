// The engine's state for one run: the platform, the failure report, the
// chain of active routines and the work areas with their open tables.
//
// Work areas are numbered from 1; each holds at most one open table and
// exactly one is current. At the start area 1 is current and none is open.
// Every command (work_areas.h, text_io.h, table_ops.h, file_services.h)
// works on the table in the current work area unless it names another.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/call_stack.h"
#include "engine/failure.h"
#include "engine/table_file.h"
#include "engine/written_files.h"
#include "platform/env.h"

namespace confmerge {

class Engine {
 public:
  static constexpr int kAreas = 16;

  // `calls` is the chain the failure report reads; it outlives the engine.
  // Installs the checkpoint at which a run asked to end by a signal stops.
  Engine(platform::Env& env, FailureReport& report, CallStack& calls);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  platform::Env& env() { return env_; }
  CallStack& calls() { return calls_; }

  // Hands `failure`, about what `about` names, to the report, offering
  // Quit and `offers`. Once the run is ending (after Quit) no more dialogs
  // are shown: every failure is answered Default.
  Answer raise(const Failure& failure, Offers offers, const About& about = {});

  // The run is ending after Quit: closes every open table, completely, and
  // shows nothing more.
  void close_all_after_quit();

  // A step on the run's own work files was given up (Default), so some
  // output will be left as it was: the run is not a complete success.
  void note_given_up() { complete_ = false; }
  // `output` was left as it was (a step it was built from was given up).
  void note_kept(std::string output);
  // True while every output the run makes is complete.
  bool complete() const { return complete_; }
  // True once any failure was answered Default: an input given up counts as
  // empty, so even complete outputs may not be what the inputs make.
  bool answered_default() const { return answered_default_; }
  // The outputs left as they were, in the order it happened.
  const std::vector<std::string>& kept_outputs() const { return kept_; }

  // The work files this run wrote completely (see written_files.h).
  WrittenFiles& written() { return written_; }

  int current_area() const { return current_; }
  void select(int area) { current_ = area; }
  TableFile* table(int area) const {
    if (area < 1 || area > kAreas) return nullptr;
    return areas_[static_cast<std::size_t>(area)].table.get();
  }
  TableFile* current() const { return table(current_); }
  void put(int area, std::unique_ptr<TableFile> table);
  // Closes the table of `area`, if any (as CLOSE_TABLE does).
  void close(int area);
  int lowest_free_area() const;
  // The work area of the open table with this alias (without regard to
  // case), or 0.
  int area_of_alias(std::string_view alias) const;

  // The current table, or raises "Workarea not in use" (`failure`) for
  // `operation` (no retry, no default) and gives nullptr.
  TableFile* require_current(std::string_view operation,
                             const Failure& failure = workarea::kNoTable) {
    if (TableFile* t = current()) return t;
    return no_current(operation, failure);
  }

  // Sets the alias of the table open in `area` ("" for none).
  void set_alias(int area, std::string alias);

 private:
  // Raises "Workarea not in use" for `operation`; nullptr.
  TableFile* no_current(std::string_view operation, const Failure& failure);

  struct Area {
    std::unique_ptr<TableFile> table;
    std::string alias;
  };

  platform::Env& env_;
  FailureReport& report_;
  CallStack& calls_;
  std::array<Area, kAreas + 1> areas_{};  // index 0 unused
  int current_ = 1;
  bool ending_ = false;
  bool complete_ = true;
  bool answered_default_ = false;
  std::vector<std::string> kept_;
  WrittenFiles written_;
};

}  // namespace confmerge
