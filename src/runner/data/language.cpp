#include "runner/data/language.h"

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/data/wad.h"

LanguageTable g_Languages;

void Language_Free() {
    KV_ASSERT(Thread_IsMain());
    LanguageTable& t = g_Languages;
    for (int32_t i = 0; t.languages && i < t.languageCount; ++i)
        if (t.languages[i].texts) KV_FREE(t.languages[i].texts);
    if (t.languages) KV_FREE(t.languages);
    if (t.entryNames) KV_FREE(t.entryNames);
    t = LanguageTable{};
}

bool Language_Load(const uint8_t* payload, uint32_t length) {
    KV_ASSERT(Thread_IsMain());
    Language_Free();
    const WadPayload p{payload, length};
    if (!p.Has(0, 12)) return Wad_Fail("LANG chunk too short for its counts");
    const int32_t languageCount = p.I32(4);
    const int32_t entryCount = p.I32(8);
    if (languageCount <= 0 || entryCount <= 0) return true;

    const uint64_t e = static_cast<uint64_t>(entryCount);
    const uint64_t record = 8 + 4 * e;
    if (!p.Has(12, 4 * e + record * static_cast<uint64_t>(languageCount)))
        return Wad_Fail("LANG chunk: %d languages of %d entries do not fit its %u bytes", languageCount, entryCount,
                        length);

    LanguageTable& t = g_Languages;
    t.entryNames = static_cast<const char**>(KV_ALLOC(e * sizeof(char*), true));
    t.languages = static_cast<LanguageRecord*>(KV_ALLOC(uint64_t(languageCount) * sizeof(LanguageRecord), true));
    t.languageCount = languageCount;
    t.entryCount = entryCount;
    bool ok = true;
    for (uint32_t i = 0; i < e && ok; ++i) ok = Wad_String(p.U32(12 + 4 * i), &t.entryNames[i]);
    for (int32_t l = 0; l < languageCount && ok; ++l) {
        const uint32_t at = static_cast<uint32_t>(12 + 4 * e + record * static_cast<uint64_t>(l));
        LanguageRecord& r = t.languages[l];
        r.texts = static_cast<const char**>(KV_ALLOC(e * sizeof(char*), true));
        ok = Wad_String(p.U32(at), &r.name) && Wad_String(p.U32(at + 4), &r.region);
        for (uint32_t i = 0; i < e && ok; ++i) ok = Wad_String(p.U32(at + 8 + 4 * i), &r.texts[i]);
    }
    if (!ok) {
        Language_Free();
        return Wad_Fail("LANG chunk: a text offset lies outside the data file");
    }
    t.current = 0;
    return true;
}
