// Kept apart from the coders so that programs without a page manager (the
// tools) do not pull it in.
#include "shell/lzw.h"
#include "store/page_manager.h"

namespace tarvo {

std::optional<DictionaryPages::Page> PageManagerDictionaryPages::lockPage() {
    PageNumber number = pages_.pageNewTop();
    pages_.pageLock(number);
    return Page{number, pages_.pageForWrite(number), pages_.epoch()};
}

void PageManagerDictionaryPages::releasePage(Page page) noexcept {
    if (page.number < 0 || page.epoch != pages_.epoch()) return;
    auto number = static_cast<PageNumber>(page.number);
    pages_.pageUnlock(number);
    pages_.pageRelease(number);
}

}  // namespace tarvo
