// The page seam of print jobs for the tests: notes the pages handed to any
// job (printq::fault::DrawOverPages) and, when given a drawing, draws it
// over each; the seam ends when the object goes.
//
//   testsupport::PagesHanded handed;
//   ... print ...
//   EXPECT_TRUE(handed.pages.empty());  // no page was drawn into a job
#pragma once
#include <QPainter>

#include <functional>
#include <utility>
#include <vector>

#include "platform/print/PrintQueue.h"

namespace testsupport {

struct PagesHanded {
    // draw gets the page's number in its job (1 for the first).
    explicit PagesHanded(std::function<void(int page, QPainter&)> draw = nullptr)
    {
        printq::fault::DrawOverPages([this, draw = std::move(draw)](int page, QPainter& p) {
            pages.push_back(page);
            if (draw) draw(page, p);
        });
    }
    ~PagesHanded() { printq::fault::DrawOverPages(nullptr); }
    PagesHanded(const PagesHanded&) = delete;
    PagesHanded& operator=(const PagesHanded&) = delete;

    std::vector<int> pages;
};

}  // namespace testsupport
