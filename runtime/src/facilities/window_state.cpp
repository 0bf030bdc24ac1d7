// The window-state facility: applies each window's saved size and position
// when it is created, follows moves, and writes the file at an orderly exit,
// on request and from the tray's Quit.
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>

#include "fs_operations.hpp"
#include "runtime/command_table.hpp"
#include "runtime/facilities/window_state.hpp"
#include "runtime/facility_context.hpp"

namespace runtime {

namespace {

// Keeps one WindowStateEntry per window label in cache_. The cache is loaded from the file in
// init, changed by run events and commands, and written by save. mutex_ guards cache_ across the
// event handlers and the commands queued to the main thread.
class WindowStateFile final : public CommandTableFacility<WindowStateFile, WindowStateFacility> {
 public:
  explicit WindowStateFile(std::uint32_t flags) : flags_(flags) {}

  std::string_view name() const override { return "window-state"; }

  Result<void> init(FacilityContext& context, const Json&) override {
    context_ = &context;
    auto folder = context.app_config_dir();
    // Without a config folder, or without a readable or parseable file, the cache starts empty and
    // init still succeeds.
    if (!folder) return success();  // no folder: start with nothing saved
    // Writes that a kill cut short, of this file and of the pages' files
    // alike, left their temporaries here.
    fs_ops::remove_abandoned_temporaries(*folder);
    std::ifstream in(*folder / kWindowStateFileName, std::ios::binary);
    if (!in) return success();
    std::stringstream text;
    text << in.rdbuf();
    // A file that does not parse is ignored and leaves the cache empty.
    if (auto map = parse_window_state(text.str())) cache_ = std::move(*map);
    return success();
  }

  void on_run_event(FacilityContext& context, const RunEvent& event) override {
    switch (event.kind) {
      case RunEventKind::WindowCreated:
        apply_at_creation(event.label);
        break;
      case RunEventKind::WindowMoved:
        record_move(event.label);
        break;
      case RunEventKind::CloseRequested: {
        std::lock_guard lock(mutex_);
        // Updates only windows that already have an entry, ignoring errors, so the entry holds the
        // window's state from before it closes.
        if (auto it = cache_.find(event.label); it != cache_.end()) (void)update_from_window(event.label, it->second, flags_);
        break;
      }
      case RunEventKind::Exit:
        (void)save(flags_);
        break;
      default:
        break;
    }
  }

  // Algorithm of a save: update every existing window's entry, then write all.
  Result<void> save(std::uint32_t flags) override {
    // Without a config folder nothing is written and the save counts as done.
    auto folder = context_->app_config_dir();
    if (!folder) return success();
    std::lock_guard lock(mutex_);
    for (auto& [label, entry] : cache_) {
      // A window that no longer exists keeps its last recorded entry, which is still written.
      if (!context_->windows().has_window(label)) continue;
      // The first window whose state cannot be read stops the save before the file is touched.
      if (auto updated = update_from_window(label, entry, flags); !updated) return updated;
    }
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error) return make_error("failed to create " + folder->string() + ": " + error.message());
    // A new file beside the old one, renamed over it: a crash never leaves a damaged file.
    const std::filesystem::path file = *folder / kWindowStateFileName;
    return fs_ops::write_atomically(file, serialize_window_state(cache_), file.string());
  }

 private:
  // Resolves with the bare file name, not a path.
  void filename(const Arguments&, const Invocation& invocation) { invocation.responder.resolve(kWindowStateFileName); }

  void save_window_state(const Arguments& args, const Invocation& invocation) {
    auto flags = flags_argument(args);
    if (!flags) return invocation.responder.reject(flags.error().message);
    // The save runs on the main thread, so the window queries happen there; the responder is
    // copied into the task, which answers later.
    context_->run_on_main([this, flags = *flags, responder = invocation.responder] {
      auto saved = save(flags);
      saved ? responder.resolve(nullptr) : responder.reject(saved.error().message);
    });
  }

  void restore_state(const Arguments& args, const Invocation& invocation) {
    auto flags = flags_argument(args);
    if (!flags) return invocation.responder.reject(flags.error().message);
    const Json* label = args.find("label");
    if (label == nullptr || !label->is_string()) return invocation.responder.reject(args.missing("label").message);
    // Whether the window exists is checked on the main thread, where the restore also runs.
    context_->run_on_main([this, flags = *flags, label = label->get<std::string>(), responder = invocation.responder] {
      if (!context_->windows().has_window(label)) {
        responder.reject("Couldn't find window with label: " + label);
        return;
      }
      auto restored = restore(label, flags);
      restored ? responder.resolve(nullptr) : responder.reject(restored.error().message);
    });
  }

  friend class CommandTableFacility<WindowStateFile, WindowStateFacility>;
  static constexpr Command kCommands[] = {
      {"filename", &WindowStateFile::filename},
      {"save_window_state", &WindowStateFile::save_window_state},
      {"restore_state", &WindowStateFile::restore_state},
  };

  // Flags must be a u32 below 64, so only the six lowest bits can be set; 65, for example, is
  // rejected.
  static Result<std::uint32_t> flags_argument(const Arguments& args) {
    auto flags = args.u32("flags", "expected a u32", Arguments::IfAbsent::Missing);
    if (!flags) return flags;
    if (*flags >= 64) return make_error("Invalid state flags bits: " + std::to_string(*flags));
    return flags;
  }

  WindowHost& windows() { return context_->windows(); }

  // Errors are ignored at creation. try_emplace adds an empty entry only when none exists, and
  // does not overwrite one just recorded.
  void apply_at_creation(const std::string& label) {
    std::lock_guard lock(mutex_);
    (void)apply_or_record(label, flags_);
    // A failed record still leaves the window an entry to follow.
    cache_.try_emplace(label);
  }

  Result<void> restore(const std::string& label, std::uint32_t flags) {
    std::lock_guard lock(mutex_);
    return apply_or_record(label, flags);
  }

  // A saved entry is applied; without one the window's present state
  // becomes its entry. The caller holds the lock.
  Result<void> apply_or_record(const std::string& label, std::uint32_t flags) {
    const auto it = cache_.find(label);
    // An entry equal to a default one counts as unsaved. A placeholder left by a failed creation
    // is therefore recorded anew rather than applied as zeros.
    if (it != cache_.end() && !(it->second == WindowStateEntry{})) return apply(label, it->second, flags);
    auto entry = present_state(label, flags);
    if (!entry) return entry.error();
    cache_[label] = *entry;
    // Without a saved entry the window is still shown and focused when the visible flag is set.
    if (flags & kStateVisible) {
      if (auto r = windows().show(label); !r) return r;
      if (auto r = windows().focus(label); !r) return r;
    }
    return success();
  }

  // Sizes are kept in logical units: 1600×1200 physical at scale 2.0 is stored as 800×600. A
  // failed or non-positive scale counts as 1.0, and positions stay physical.
  Result<WindowStateEntry> present_state(const std::string& label, std::uint32_t flags) {
    WindowStateEntry entry;
    if (flags & kStateSize) {
      auto size = windows().inner_size(label);
      if (!size) return size.error();
      auto scale = windows().scale_factor(label);
      const double factor = scale && *scale > 0 ? *scale : 1.0;
      entry.width = size->width / factor;
      entry.height = size->height / factor;
    }
    if (flags & kStatePosition) {
      auto position = windows().outer_position(label);
      if (!position) return position.error();
      entry.x = position->x;
      entry.y = position->y;
    }
    // Skips a flag that is not set; otherwise calls the given WindowHost query and stores its
    // answer in `out`.
    const auto read = [&](std::uint32_t flag, Result<bool> (WindowHost::*query)(const std::string&) const,
                          bool& out) -> Result<void> {
      if (!(flags & flag)) return success();
      auto value = (windows().*query)(label);
      if (!value) return value.error();
      out = *value;
      return success();
    };
    if (auto r = read(kStateMaximized, &WindowHost::is_maximized, entry.maximized); !r) return r.error();
    if (auto r = read(kStateVisible, &WindowHost::is_visible, entry.visible); !r) return r.error();
    if (auto r = read(kStateDecorations, &WindowHost::is_decorated, entry.decorated); !r) return r.error();
    if (auto r = read(kStateFullscreen, &WindowHost::is_fullscreen, entry.fullscreen); !r) return r.error();
    return entry;
  }

  // Size and position are set before maximizing, so the window maximizes from its restored place.
  // Each step's failure stops the steps after it.
  Result<void> apply(const std::string& label, const WindowStateEntry& entry, std::uint32_t flags) {
    if (flags & kStateDecorations) {
      if (auto r = windows().set_decorations(label, entry.decorated); !r) return r;
    }
    if (flags & kStateSize) {
      if (auto r = windows().set_logical_size(label, entry.width, entry.height); !r) return r;
    }
    // The position is applied only when the saved rectangle is visible on a current monitor. For a
    // maximized entry the position before the last move is used.
    if ((flags & kStatePosition) && saved_rectangle_visible(entry, windows().monitors())) {
      const PhysicalPosition position = entry.maximized ? PhysicalPosition{entry.prev_x, entry.prev_y}
                                                        : PhysicalPosition{entry.x, entry.y};
      if (auto r = windows().set_outer_position(label, position); !r) return r;
    }
    if ((flags & kStateMaximized) && entry.maximized) {
      if (auto r = windows().maximize(label); !r) return r;
    }
    if (flags & kStateFullscreen) {
      if (auto r = windows().set_fullscreen(label, entry.fullscreen); !r) return r;
    }
    if ((flags & kStateVisible) && entry.visible) {
      if (auto r = windows().show(label); !r) return r;
      if (auto r = windows().focus(label); !r) return r;
    }
    return success();
  }

  // Every move shifts x/y into prev_x/prev_y, so after a move into the maximized place the earlier
  // position is still kept. The window is queried before the lock is taken.
  void record_move(const std::string& label) {
    if (!(flags_ & kStatePosition)) return;
    auto position = windows().outer_position(label);
    if (!position) return;
    std::lock_guard lock(mutex_);
    const auto it = cache_.find(label);
    if (it == cache_.end()) return;
    it->second.prev_x = it->second.x;
    it->second.prev_y = it->second.y;
    it->second.x = position->x;
    it->second.y = position->y;
  }

  // While maximized, the stored size and position keep their earlier values. A size that comes out
  // zero or negative is ignored. Unlike present_state, a failed scale query fails the update.
  Result<void> update_from_window(const std::string& label, WindowStateEntry& entry, std::uint32_t flags) {
    bool maximized = false;
    if (flags & kStateMaximized) {
      auto value = windows().is_maximized(label);
      if (!value) return value.error();
      entry.maximized = maximized = *value;
    }
    if (flags & kStateFullscreen) {
      auto value = windows().is_fullscreen(label);
      if (!value) return value.error();
      entry.fullscreen = *value;
    }
    if (flags & kStateDecorations) {
      auto value = windows().is_decorated(label);
      if (!value) return value.error();
      entry.decorated = *value;
    }
    if (flags & kStateVisible) {
      auto value = windows().is_visible(label);
      if (!value) return value.error();
      entry.visible = *value;
    }
    if (flags & kStateSize) {
      auto scale = windows().scale_factor(label);
      if (!scale) return scale.error();
      auto size = windows().inner_size_to_remember(label);
      if (!size) return size.error();
      // Physical to logical: 1600 wide at scale 2.0 stores 800.
      const double width = size->width / *scale;
      const double height = size->height / *scale;
      if (!maximized && width > 0 && height > 0) {
        entry.width = width;
        entry.height = height;
      }
    }
    // Without the maximized flag, `maximized` stays false and the position is always read.
    if ((flags & kStatePosition) && !maximized) {
      auto position = windows().outer_position(label);
      if (!position) return position.error();
      entry.x = position->x;
      entry.y = position->y;
    }
    return success();
  }

  std::uint32_t flags_;
  FacilityContext* context_ = nullptr;
  std::mutex mutex_;
  WindowStateMap cache_;
};

}  // namespace

std::unique_ptr<WindowStateFacility> make_window_state_facility(std::uint32_t flags) {
  return std::make_unique<WindowStateFile>(flags);
}

}  // namespace runtime
