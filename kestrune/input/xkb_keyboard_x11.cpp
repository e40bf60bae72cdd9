/*
 * Finds, for a keysym, a keycode and the modifier keys to hold in the server's current XKB state.
 * attach() sets up the extension, selects keymap notifications, and then loads the keymap and
 * reads the state. reload() replaces the keymap and rebuilds the list of modifier combinations to
 * try. find() walks those combinations fewest first against the group and locks read by
 * readState(). keymapChanged() filters notifications so that remaps touching only keys the caller
 * owns are not reported.
 */
#include "kestrune/input/xkb_keyboard_x11.h"

// xkb.h names a field `explicit`, which C++ reserves.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <cstdlib>

namespace kestrune {

namespace {
// Rows of the core modifier map: Shift is row 0, Mod1 is row 3, and there are 8 rows.
constexpr int kShiftRow = 0, kFirstModRow = 3, kRows = 8;  // Shift, Lock, Control, Mod1..Mod5

// The first keycode of the server's modifier map for each real modifier (0 when none).
std::vector<std::vector<uint8_t>> modifierKeys(xcb_connection_t* c) {
  // The result always has kRows rows, even when the request fails, so callers may index any row.
  std::vector<std::vector<uint8_t>> rows(kRows);
  xcb_get_modifier_mapping_reply_t* reply =
      xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  if (!reply) return rows;
  const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(reply);
  for (int row = 0; row < kRows; ++row) {
    for (int i = 0; i < reply->keycodes_per_modifier; ++i) {
      // Keycodes are laid out row by row, keycodes_per_modifier each; with 2 per modifier, row 3
      // reads indices 6 and 7. Zero entries are unused and skipped.
      if (uint8_t key = keys[row * reply->keycodes_per_modifier + i]) rows[row].push_back(key);
    }
  }
  free(reply);
  return rows;
}
}  // namespace

std::unique_ptr<XkbKeyboardX11> XkbKeyboardX11::attach(xcb_connection_t* c) {
  uint8_t firstEvent = 0;
  // `firstEvent` receives the extension's event code, which keymapChanged() compares against.
  if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &firstEvent,
                                   nullptr)) {
    return nullptr;
  }
  const int32_t device = xkb_x11_get_core_keyboard_device_id(c);
  if (device < 0) return nullptr;

  // A new layout (setxkbmap) comes as one of these; the core MappingNotify no longer does.
  const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
  const uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                         XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                         XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                         XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  // New-keyboard notifications are selected with their keycodes detail.
  xcb_xkb_select_events_details_t details{};
  details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
  // A checked request, so a refusal is seen here and no keyboard is built.
  xcb_generic_error_t* error =
      xcb_request_check(c, xcb_xkb_select_events_aux_checked(c, static_cast<xcb_xkb_device_spec_t>(device),
                                                             events, 0, 0, parts, parts, &details));
  if (error) {
    free(error);
    return nullptr;
  }

  std::unique_ptr<XkbKeyboardX11> keyboard(new XkbKeyboardX11(c, device, firstEvent));
  keyboard->reload();
  // reload() leaves keymap_ null when the server's keymap cannot be compiled; attach then fails.
  if (!keyboard->keymap_) return nullptr;
  keyboard->readState();
  return keyboard;
}

XkbKeyboardX11::XkbKeyboardX11(xcb_connection_t* c, int32_t device, uint8_t firstEvent)
    : c_(c), device_(device), firstEvent_(firstEvent), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

XkbKeyboardX11::~XkbKeyboardX11() {
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

void XkbKeyboardX11::reload() {
  if (!context_) return;
  xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, c_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
  // The state is rebuilt from the new keymap, and the modifier choices are rebuilt to match it.
  if (!keymap) return;  // keep the one we have
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = xkb_state_new(keymap_);
  findModifierKeys();
}

// Shift, and the modifiers that the level-three and level-five shift keys set, in every
// combination, fewest first: those choose the level of a key in every common layout.
void XkbKeyboardX11::findModifierKeys() {
  const std::vector<std::vector<uint8_t>> rows = modifierKeys(c_);
  std::vector<Modifiers> levels;
  // Shift uses the first key of its row. The level-three and level-five shifts are found among
  // Mod1–Mod5 by their level-one keysym in group 0, taking the first match for each.
  if (!rows[kShiftRow].empty()) levels.push_back({uint8_t(1u << kShiftRow), {rows[kShiftRow].front()}});
  for (xkb_keysym_t shift : {XKB_KEY_ISO_Level3_Shift, XKB_KEY_ISO_Level5_Shift}) {
    bool found = false;
    for (int row = kFirstModRow; row < kRows && !found; ++row) {
      for (uint8_t key : rows[row]) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_, key, 0, 0, &syms) == 1 && syms[0] == shift) {
          levels.push_back({uint8_t(1u << row), {key}});
          found = true;
          break;
        }
      }
    }
  }
  choices_.clear();
  // Subsets are enumerated by size. With Shift and a level-three key on Mod5 (row 7), the order is
  // {}, {Shift}, {Level3}, {Shift, Level3}, and the last has mask 0x01 | 0x80 = 0x81.
  const unsigned combinations = 1u << levels.size();
  for (unsigned count = 0; count <= levels.size(); ++count) {
    for (unsigned set = 0; set < combinations; ++set) {
      if (static_cast<unsigned>(__builtin_popcount(set)) != count) continue;
      Modifiers m;
      for (size_t i = 0; i < levels.size(); ++i) {
        if (!(set & (1u << i))) continue;
        m.mask |= levels[i].mask;
        m.keys.push_back(levels[i].keys.front());
      }
      choices_.push_back(std::move(m));
    }
  }
}

void XkbKeyboardX11::readState() {
  xcb_xkb_get_state_reply_t* reply = xcb_xkb_get_state_reply(
      c_, xcb_xkb_get_state(c_, static_cast<xcb_xkb_device_spec_t>(device_)), nullptr);
  if (!reply) return;
  latchedMods_ = reply->latchedMods;
  lockedMods_ = reply->lockedMods;
  baseGroup_ = reply->baseGroup;
  latchedGroup_ = reply->latchedGroup;
  lockedGroup_ = reply->lockedGroup;
  free(reply);
}

std::optional<XkbKeyboardX11::Press> XkbKeyboardX11::find(uint32_t keysym,
                                                          const std::function<bool(uint8_t)>& skip) {
  if (!state_) return std::nullopt;
  const xkb_keycode_t first = xkb_keymap_min_keycode(keymap_);
  // Capped at 255 because keycodes are handed out as uint8_t.
  const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
  // Keys held by the user are left out: with Control held for a shortcut, "c" still means the C
  // key. Locked modifiers (Caps Lock) and the layout are taken as they stand.
  for (const Modifiers& held : choices_) {
    // The candidate modifiers are set as depressed, and the latched and locked state read last is
    // kept. The signed base and latched groups are widened through int32_t before conversion.
    xkb_state_update_mask(state_, held.mask, latchedMods_, lockedMods_,
                          static_cast<xkb_layout_index_t>(static_cast<int32_t>(baseGroup_)),
                          static_cast<xkb_layout_index_t>(static_cast<int32_t>(latchedGroup_)), lockedGroup_);
    for (xkb_keycode_t key = first; key <= last; ++key) {
      if (skip(static_cast<uint8_t>(key))) continue;
      // Keycodes are scanned in ascending order, so the lowest key under the smallest modifier set
      // wins.
      if (xkb_state_key_get_one_sym(state_, key) == keysym)
        return Press{static_cast<uint8_t>(key), held.keys};
    }
  }
  return std::nullopt;
}

bool XkbKeyboardX11::keymapChanged(const xcb_generic_event_t* event,
                                   const std::function<bool(uint8_t)>& own) const {
  // The high bit of response_type marks a sent event and is masked off. All XKB events share one
  // code, and the subtype sits in byte 1.
  if ((event->response_type & 0x7f) != firstEvent_) return false;
  const uint8_t type = reinterpret_cast<const uint8_t*>(event)[1];
  if (type == XCB_XKB_NEW_KEYBOARD_NOTIFY) return true;
  if (type != XCB_XKB_MAP_NOTIFY) return false;
  const auto* m = reinterpret_cast<const xcb_xkb_map_notify_event_t*>(event);
  // A changed range counts as ours when it is empty or covers exactly one key that `own` accepts.
  // A one-key remap of a spare keycode is therefore not reported, while any change of key types
  // is.
  auto onlyOwn = [&](uint8_t firstKey, uint8_t count) { return count == 0 || (count == 1 && own(firstKey)); };
  const bool ours =
      m->nTypes == 0 && onlyOwn(m->firstKeySym, m->nKeySyms) && onlyOwn(m->firstKeyAct, m->nKeyActs) &&
      onlyOwn(m->firstKeyBehavior, m->nKeyBehavior) && onlyOwn(m->firstKeyExplicit, m->nKeyExplicit) &&
      onlyOwn(m->firstModMapKey, m->nModMapKeys) && onlyOwn(m->firstVModMapKey, m->nVModMapKeys);
  return !ours;
}

}  // namespace kestrune
