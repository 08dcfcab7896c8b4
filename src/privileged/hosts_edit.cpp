/*
 * Builds the new hosts content by splicing the block in or out, and keeps that splice for the
 * writer's later questions.
 */
#include "privileged/hosts_edit.h"

#include <cerrno>

namespace ormeau::hostsfile {

const Content* BlockEdit::Make(std::string_view current, int& error) noexcept {
    try {
        // The writer calls again with the whole file when condensed text was refused, so the first
        // try's result must go.
        splice_.reset();
        damagedLine_ = 0;
        if (job_ == BlockJob::Splice) {
            splice_.emplace(hostsblock::Splice::SpliceBlock(current, {&lines_, count_}));
        } else {
            splice_.emplace(hostsblock::Splice::RemoveBlock(current, defaut_));
        }
        if (splice_->damaged()) {
            damagedLine_ = splice_->place().damagedLine;
            error = kBlockDamaged;
            return nullptr;
        }
        // Points into this object, so the next Make ends its life.
        return &*splice_;
    } catch (...) {
        error = ENOMEM;
        return nullptr;
    }
}

bool BlockEdit::MadeBlock(hostsblock::Place& place, std::uint64_t& size) const noexcept {
    if (!splice_ || splice_->damaged()) return false;
    try {
        place = splice_->Written();
        size = splice_->Size();
    } catch (...) {
        return false;
    }
    // On false the writer forgets any block position it knew.
    return place.state == hostsblock::Place::State::Whole;
}

}  // namespace ormeau::hostsfile
