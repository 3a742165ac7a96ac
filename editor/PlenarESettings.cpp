/*
 * Carries the collection editor's remembered state between one profile section and memory. Reading
 * fills two places, the caller's import options and paste folder, and the model's faces, colours,
 * margins and import positions; writing gathers the same values from both and adds the two file
 * paths, which reading does not fetch. The font, margin and position keys come from shared
 * helpers, while the other keys are spelled out in both functions and must stay identical for a
 * value to survive a restart.
 */
#include "editor/PlenarESettings.h"

#include <cstdio>

#include "collection/PlenarData.h"
#include "collection/PlenarProfile.h"

namespace {

const char* const kPositionKeys[5] = {"AUTO_FORM_TITLE", "AUTO_FORM_USER", "AUTO_FORM_HAIKU",
                                      "AUTO_FORM_NAME", "AUTO_FORM_OTR"};
// Paired by index with the keys above and with the model's importPos, so all three must keep one
// order; AUTO_FORM_NAME, at index 3, defaults to 110.
const int kPositionDefaults[5] = {20, 80, 10, 110, 10};

// The margin keys in the order they are written, with their place in the
// model's margins (left, top, right, bottom).
const struct {
    const char* key;
    int index;
} kMarginKeys[4] = {{"MARGIN_TOP", 1}, {"MARGIN_BOTTOM", 3}, {"MARGIN_LEFT", 0}, {"MARGIN_RIGHT", 2}};

std::string FontKey(int slot)
{
    // Room for "FONT_", ten characters of number and the terminator; snprintf would cut anything
    // longer.
    char key[16];
    std::snprintf(key, sizeof key, "FONT_%d", slot);
    return key;
}

}  // namespace

// The settings pointer must be valid, and the model's start folder must already be known, because
// the default paste folder is built from it.
void ReadEditorSettings(const CPrivateProfile& profile, CPlenarData& model,
                        EditorSettings* settings)
{
    const char* s = kPlenarEditSection;
    ImportOptions& o = settings->import;
    o.perPage = profile.GetProfileInt(s, "PAGE_HAIKU_SU", 10);
    // A count outside 1 to 10 falls back to 10 instead of the nearest limit, so a stored 0 gives
    // 10, not 1.
    if (o.perPage < 1 || o.perPage > 10) o.perPage = 10;
    o.authors = profile.GetProfileInt(s, "PAGE_SAKUSYA", 1);
    o.preface = profile.GetProfileInt(s, "INIT_JYOBUN", 1);
    o.contents = profile.GetProfileInt(s, "INIT_MOKUJI", 1);
    o.afterword = profile.GetProfileInt(s, "INIT_ATOGAKI", 1);
    for (int i = 0; i < kFontSlotCount; ++i)
        model.settings.faces[static_cast<size_t>(i)] =
            profile.GetProfileString(s, FontKey(i), DefaultCollectionFace());
    model.settings.numberPosition = profile.GetProfileInt(s, "PAGE_NUM_POS", 0);
    model.settings.coverColor = profile.GetProfileInt(s, "BACK_COLOR_0", 0xFFFFFF);
    model.settings.pageColor = profile.GetProfileInt(s, "BACK_COLOR_1", 0xFFFFFF);
    for (const auto& m : kMarginKeys)
        model.settings.margins[static_cast<size_t>(m.index)] = profile.GetProfileInt(s, m.key, 20);
    for (int i = 0; i < 5; ++i)
        model.importPos[static_cast<size_t>(i)] =
            profile.GetProfileInt(s, kPositionKeys[i], kPositionDefaults[i]);
    std::string folder = model.StartFolder();
    // The slash is added only when missing: "/home/a" leads to "/home/a/俳句集/". An empty folder
    // stays empty, giving the relative "俳句集/" instead of a path at the file system root.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += "俳句集/";
    settings->pasteFolder = profile.GetProfileString(s, "PASTE_DIR", folder);
}

void WriteEditorSettings(const CPrivateProfile& profile, const CPlenarData& model,
                         const EditorSettings& settings, const std::string& csvPath,
                         const std::string& pldPath)
{
    const char* s = kPlenarEditSection;
    const ImportOptions& o = settings.import;
    profile.WriteProfileString(s, "CSV_FILENAME", csvPath);
    profile.WriteProfileString(s, "PLD_FILENAME", pldPath);
    profile.WriteProfileInt(s, "PAGE_HAIKU_SU", o.perPage);
    profile.WriteProfileInt(s, "PAGE_SAKUSYA", o.authors);
    profile.WriteProfileInt(s, "INIT_JYOBUN", o.preface);
    profile.WriteProfileInt(s, "INIT_MOKUJI", o.contents);
    profile.WriteProfileInt(s, "INIT_ATOGAKI", o.afterword);
    for (int i = 0; i < kFontSlotCount; ++i)
        profile.WriteProfileString(s, FontKey(i), model.settings.faces[static_cast<size_t>(i)]);
    profile.WriteProfileInt(s, "PAGE_NUM_POS", model.settings.numberPosition);
    profile.WriteProfileInt(s, "BACK_COLOR_0", model.settings.coverColor);
    profile.WriteProfileInt(s, "BACK_COLOR_1", model.settings.pageColor);
    // Each margin is looked up through its index, so MARGIN_TOP, though written first, takes
    // margins[1].
    for (const auto& m : kMarginKeys)
        profile.WriteProfileInt(s, m.key, model.settings.margins[static_cast<size_t>(m.index)]);
    for (int i = 0; i < 5; ++i)
        profile.WriteProfileInt(s, kPositionKeys[i], model.importPos[static_cast<size_t>(i)]);
    profile.WriteProfileString(s, "PASTE_DIR", settings.pasteFolder);
}
