/*
 * Builds the General settings page and stores the chosen language. build lays out a language
 * dropdown, a card of three switches and the portable-mode notes on a TabPage. The dropdown reads
 * the stored language code through its getter and sends each pick to chooseLanguage, which writes
 * or removes the code and then applies it to the string store. The switches take their states from
 * AppState when the page is built and pass user changes back to it.
 */
#include "kestrune/ui/settings/general_tab.h"

#include <QSettings>
#include <QVBoxLayout>

#include "kestrune/app/app_state.h"
#include "kestrune/ui/controls/qv_dropdown.h"
#include "kestrune/ui/controls/switch_toggle.h"
#include "kestrune/ui/l10n/l10n.h"
#include "kestrune/ui/l10n/language_fonts.h"
#include "kestrune/ui/settings/footer_note.h"
#include "kestrune/ui/settings/row_divider.h"
#include "kestrune/ui/settings/settings_card.h"
#include "kestrune/ui/settings/settings_row.h"
#include "kestrune/ui/settings/tab_page.h"
#include "kestrune/ui/theme/theme.h"
#include "kestrune/ui/theme/ui_font.h"

namespace kestrune {
namespace {

constexpr int kDropdownWidth = 190;

}  // namespace

// An empty code, which is what the System Default entry carries, removes the stored key and
// applies no language instead of storing an empty string.
void GeneralTab::chooseLanguage(const UiContext& context, const QString& code) {
  if (code.isEmpty()) {
    context.settings.remove(QLatin1String(L10n::languageCodeKey));
    context.l10n.apply(std::nullopt);
  } else {
    context.settings.setValue(QLatin1String(L10n::languageCodeKey), code);
    context.l10n.apply(code);
  }
}

QWidget* GeneralTab::build(const UiContext& context, QWidget* parent) {
  AppState& state = context.state;
  const AppLanguage language = context.language();
  auto text = [&context](const char* key) { return context.text(key); };

  auto* page = new TabPage(8, parent);
  QVBoxLayout* column = page->column();

  // 1. Language: "System Default", then every language under its own name.
  using Dropdown = QVDropdown<QString>;
  // The empty value of the first option is what sends a pick of System Default down the removal
  // branch of chooseLanguage.
  std::vector<Dropdown::Option> options{{QString(), text("common.systemDefault")}};
  for (AppLanguage each : AppLanguage::allCases()) options.push_back({each.rawValue(), each.displayName()});
  QSettings& settings = context.settings;
  // The getter reads the settings on every call. The setter captures context by value because it
  // runs after build has returned.
  Dropdown dropdown(std::move(options),
                    {[&settings] { return settings.value(QLatin1String(L10n::languageCodeKey)).toString(); },
                     [context](const QString& code) { chooseLanguage(context, code); }});
  dropdown.view()->setObjectName(QLatin1String(kLanguage));
  dropdown.view()->setFixedWidth(kDropdownWidth);
  // A language's own name is drawn in its own CJK face.
  if (const std::optional<AppLanguage> shown =
          AppLanguage::fromCode(settings.value(QLatin1String(L10n::languageCodeKey)).toString())) {
    const QStringList families = LanguageFonts::families(*shown);
    if (!families.isEmpty()) {
      QFont font = dropdown.view()->label()->font();
      font.setFamilies(families + font.families());
      dropdown.view()->label()->setFont(font);
    }
  }
  auto* languageCard = new SettingsCard(page);
  languageCard->add(new SettingsRow(language, text("gen.language"), {}, dropdown.view(), languageCard));
  column->addWidget(languageCard);
  column->addSpacing(6);

  // 2. Three switches; each shows the state and asks the state to change.
  auto* switches = new SettingsCard(page);
  // The switch lambdas capture state by reference, so AppState must outlive the page.
  switches->add(new SettingsRow(
      language, text("gen.launchLogin"), text("gen.launchLoginSub"),
      SwitchToggle::bound(
          state.launchAtLogin(), kLaunchAtLogin, [&state](bool on) { state.setLaunchAtLogin(on); }, page),
      switches));
  switches->add(new RowDivider(switches));
  // The new value is ignored because toggleEnabled flips the state's own flag.
  switches->add(
      new SettingsRow(language, text("gen.remoteEnable"), text("gen.remoteEnableSub"),
                      SwitchToggle::bound(
                          state.enabled(), kRemote, [&state](bool) { state.toggleEnabled(); }, page),
                      switches));
  switches->add(new RowDivider(switches));
  // Snaps back until the switch's task reports what portable mode really is.
  switches->add(new SettingsRow(
      language, text("gen.portable"), text("gen.portableSub"),
      SwitchToggle::bound(
          state.portableMode(), kPortable, [&state](bool) { state.togglePortableMode(); }, page),
      switches));
  column->addWidget(switches);

  // 3, 4.
  if (state.portablePendingPermission()) {
    auto* pending = new FooterNote(language, text("gen.portablePending"), Theme::orange(), page);
    pending->setObjectName(QLatin1String(kPortablePending));
    column->addWidget(pending);
  }
  // The portable-mode footer is always added, below the pending note when that note is shown.
  column->addWidget(new FooterNote(language, text("gen.portableFooter"), std::nullopt, page));
  return page;
}

}  // namespace kestrune
