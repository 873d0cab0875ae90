// The run's view of its folder when -v asks for a report: every call goes
// through unchanged, but the run's end is watched, so that what the merges
// decided can be told afterwards (report_facts.h) without the merges
// knowing.
//
// - A rename over CONFIG.TXT or AUTOEXEC.TXT that succeeds is the run
//   replacing that output: only an output the run replaced is told about.
// - Just before the configuration merge erases conf_new.dbf (conf_old.dbf
//   is still there, and both are closed), the configuration facts are read
//   from them; just before the script merge erases auto_old.dbf, the script
//   facts from it and auto_new.dbf. Nothing of the tables is kept but the
//   facts; the run's erases then go ahead as they would.
//
// A run that ends early (Quit, a signal) gives no facts for the merges it
// did not finish.
#pragma once

#include <string_view>

#include "app/report_facts.h"
#include "platform/env_wrapper.h"
#include "platform/names.h"

namespace confmerge {

class ReportWatch final : public platform::EnvWrapper {
 public:
  explicit ReportWatch(platform::Env& target) : EnvWrapper(target) {}

  int rename_over(std::string_view from, std::string_view to) override {
    const int err = target().rename_over(from, to);
    if (err == 0 && platform::equal_folded(to, "CONFIG.TXT")) config_replaced_ = true;
    if (err == 0 && platform::equal_folded(to, "AUTOEXEC.TXT")) autoexec_replaced_ = true;
    return err;
  }

  bool erase(std::string_view name) override {
    if (config_replaced_ && !facts_.config && platform::equal_folded(name, "conf_new.dbf")) {
      ConfigFacts config;
      if (gather_config_facts(target(), &config, &facts_.config_untold)) facts_.config = std::move(config);
    }
    if (autoexec_replaced_ && !facts_.autoexec && platform::equal_folded(name, "auto_old.dbf")) {
      AutoexecFacts autoexec;
      if (gather_autoexec_facts(target(), &autoexec, &facts_.autoexec_untold))
        facts_.autoexec = std::move(autoexec);
    }
    return target().erase(name);
  }

  const ReportFacts& facts() const { return facts_; }

 private:
  bool config_replaced_ = false;
  bool autoexec_replaced_ = false;
  ReportFacts facts_;
};

}  // namespace confmerge
