// Which characters the installed fonts have: the union of the character sets fontconfig lists.
#pragma once

namespace ui {

// True when some font that fontconfig knows has a glyph for `c`. A character that none has is
// drawn as its font's missing-glyph box: asking Qt to lay it out searches the fallback fonts
// first, some 6 ms for the first character of each script that no font has. The union is
// gathered once, by the font-configuration loader at start-up or else by the first call.
bool someFontHas(char32_t c);

}  // namespace ui
