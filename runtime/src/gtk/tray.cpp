// The tray icon: a StatusNotifierItem with a D-Bus menu (libayatana-appindicator),
// which falls back to an XEmbed tray icon by itself when no watcher runs.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_impl.hpp"
#include "runtime/indicator_library.hpp"
#include "runtime/leftovers.hpp"
#include "tray_registration.hpp"

namespace runtime {

namespace {
// Where each menu item keeps the identifier its clicks report.
constexpr const char* kItemIdKey = "menu-item-id";

// Where the indicator library exports an item on the session bus: its id with
// every character other than an ASCII letter or digit replaced by "_".
std::string indicator_item_path(const std::string& id) {
  std::string path = "/org/ayatana/NotificationItem/";
  for (const char c : id) path += g_ascii_isalnum(c) ? c : '_';
  return path;
}
}  // namespace

class GtkTray final : public Tray {
 public:
  GtkTray(const IndicatorLibrary& library, TrayDescription description)
      : library_(library), description_(std::move(description)) {}
  ~GtkTray() override {
    registration_.reset();
    if (indicator_ != nullptr) {
      g_signal_handlers_disconnect_by_data(indicator_, this);
      g_object_unref(indicator_);
    }
    remove_images();
  }
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  Result<void> build() {
    menu_ = gtk_menu_new();
    for (const TrayMenuItem& item : description_.menu) {
      GtkWidget* widget = item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
      if (!item.separator) {
        items_[item.id] = GTK_MENU_ITEM(widget);
        g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(item.id.c_str()), g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(on_activate), this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    }
    gtk_widget_show_all(menu_);

    indicator_ = library_.new_indicator(description_.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator_ == nullptr) return make_error("the tray icon could not be created");
    library_.set_menu(indicator_, GTK_MENU(menu_));
    library_.set_title(indicator_, "");  // the icon has no title and no tooltip
    library_.set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    registration_ = std::make_unique<TrayRegistration>(indicator_item_path(description_.id));
    g_signal_connect(indicator_, "connection-changed", G_CALLBACK(on_connection_changed), this);
    return success();
  }

  const std::string& id() const override { return description_.id; }

  bool has_menu_item(const std::string& item_id) const override { return items_.contains(item_id); }

  Result<void> set_menu_item_text(const std::string& item_id, const std::string& text) override {
    const auto it = items_.find(item_id);
    if (it == items_.end()) return make_error("no menu item " + item_id);
    gtk_menu_item_set_label(it->second, text.c_str());
    return success();
  }

  // The indicator takes icons by file: each distinct image is written once as
  // a PNG into a private folder and handed over by its absolute path. By path
  // the XEmbed fallback icon loads the file at once; by name it would look it
  // up through GTK's icon theme, which sees a new file only when it next
  // rescans its folders, seconds later, and shows a "missing image" meanwhile.
  // A file never changes its content, so hosts may cache it by name.
  Result<void> set_image(std::span<const unsigned char> png) override {
    if (!is_png(png)) return make_error("invalid tray image");
    const auto same = [&](const WrittenImage& image) { return std::ranges::equal(image.png, png); };
    if (!written_.empty() && same(written_.back())) return success();  // shown already
    if (auto earlier = std::ranges::find_if(written_, same); earlier != written_.end()) {
      // Shown before: its file is still there; it becomes the newest.
      std::rotate(earlier, earlier + 1, written_.end());
    } else {
      auto file = write_image(png);
      if (!file) return file.error();
      written_.push_back({std::vector<unsigned char>(png.begin(), png.end()), std::move(*file)});
      // The shown image and the one before it keep their files: a pin and an
      // unpin swap between them without writing anything.
      if (written_.size() > kKeptImages) {
        std::error_code ignored;
        std::filesystem::remove(written_.front().file, ignored);
        written_.erase(written_.begin());
      }
    }
    library_.set_icon_full(indicator_, written_.back().file.c_str(), "");
    return success();
  }

  // The process ends without running destructors: every exit path calls this.
  void remove_images() {
    if (image_dir_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(image_dir_, ignored);
    image_dir_.clear();
  }

 private:
  static void on_activate(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    if (id != nullptr && self->description_.on_menu_event) self->description_.on_menu_event(id);
  }

  static void on_connection_changed(AppIndicator*, gboolean connected, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    if (self->registration_) self->registration_->library_connection_changed(connected != FALSE);
  }

  static bool is_png(std::span<const unsigned char> bytes) {
    static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() > sizeof kSignature && std::ranges::equal(bytes.first(sizeof kSignature), kSignature);
  }

  // A new PNG file in the private folder, written whole under a temporary
  // name and then renamed, so a host never reads half of it.
  Result<std::filesystem::path> write_image(std::span<const unsigned char> png) {
    if (image_dir_.empty()) {
      const char* runtime_dir = g_get_user_runtime_dir();
      const std::filesystem::path parent = runtime_dir != nullptr ? runtime_dir : "/tmp";
      // The folder is named after the tray and this process: "<tray id>-tray-<pid>-XXXXXX".
      const std::string prefix = description_.id + "-tray-";
      // Folders of killed processes, which had no chance to remove their own.
      remove_abandoned(parent, prefix);
      std::string pattern = (parent / (owned_name_prefix(prefix) + "XXXXXX")).string();
      if (mkdtemp(pattern.data()) == nullptr) return make_error("cannot create the tray image folder");
      image_dir_ = pattern;
    }
    const std::filesystem::path file = image_dir_ / ("tray-" + std::to_string(image_serial_++) + ".png");
    const std::filesystem::path partial = file.string() + ".part";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close();
    if (!out) return make_error("cannot write the tray image " + partial.string());
    std::error_code renamed;
    std::filesystem::rename(partial, file, renamed);
    if (renamed) return make_error("cannot write the tray image: " + renamed.message());
    return file;
  }

  struct WrittenImage {
    std::vector<unsigned char> png;
    std::filesystem::path file;
  };
  static constexpr size_t kKeptImages = 2;

  const IndicatorLibrary& library_;
  TrayDescription description_;
  GtkWidget* menu_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  std::unique_ptr<TrayRegistration> registration_;
  std::map<std::string, GtkMenuItem*> items_;
  std::filesystem::path image_dir_;
  std::vector<WrittenImage> written_;  // oldest first; the last one is shown
  unsigned image_serial_ = 0;
};

Result<std::shared_ptr<GtkTray>> make_tray(const IndicatorLibrary& library, TrayDescription description) {
  auto tray = std::make_shared<GtkTray>(library, std::move(description));
  if (auto built = tray->build(); !built) return built.error();
  return tray;
}

Tray& as_tray(GtkTray& tray) { return tray; }

void remove_tray_files(GtkTray& tray) { tray.remove_images(); }

Result<Tray*> App::create_tray(TrayDescription description) {
  // Loaded with the first tray, not with the program (indicator_library.hpp);
  // when it cannot be, there is no tray and the rest of the app runs on.
  if (impl_->indicator_library == nullptr) {
    auto library = IndicatorLibrary::open();
    if (!library) return library.error();
    impl_->indicator_library = std::move(*library);
  }
  auto tray = make_tray(*impl_->indicator_library, std::move(description));
  if (!tray) return tray.error();
  impl_->trays.push_back(std::move(*tray));
  return static_cast<Tray*>(&as_tray(*impl_->trays.back()));
}

}  // namespace runtime
