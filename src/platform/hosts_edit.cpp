#include "platform/hosts_edit.h"

#include <cerrno>
#include <new>

namespace ormeau::hostsfile {

namespace {

// Hands the pieces a source gives on to `put`.
class PutSink final : public Sink {
public:
    explicit PutSink(const hostsblock::Put& put) noexcept : put_(put) {}
    int Put(const char* data, std::size_t size) noexcept override {
        try {
            return put_(std::string_view(data, size)) ? 0 : ECANCELED;
        } catch (...) {
            return ENOMEM;
        }
    }

private:
    const hostsblock::Put& put_;
};

}  // namespace

const Source* BlockEdit::Make(std::string_view current, int& error) noexcept {
    try {
        source_.reset();
        damagedLine_ = 0;
        if (job_ == BlockJob::Splice) {
            hostsblock::ListLines list;
            list.size = lines_.Size();
            list.lines = count_;
            list.emit = [this](const hostsblock::Put& put) {
                PutSink sink(put);
                return lines_.Emit(sink) == 0;
            };
            splice_.emplace(hostsblock::Splice::SpliceBlock(current, std::move(list)));
        } else {
            splice_.emplace(hostsblock::Splice::RemoveBlock(current, defaut_));
        }
        if (splice_->damaged()) {
            damagedLine_ = splice_->place().damagedLine;
            error = kBlockDamaged;
            return nullptr;
        }
        source_.emplace(*splice_);
        return &*source_;
    } catch (...) {
        error = ENOMEM;
        return nullptr;
    }
}

int BlockEdit::SpliceSource::Emit(Sink& sink) const noexcept {
    int err = 0;
    try {
        const bool whole = splice_.Emit([&](std::string_view piece) {
            err = sink.Put(piece.data(), piece.size());
            return err == 0;
        });
        // The list's own source may have stopped it.
        if (!whole && err == 0) err = EIO;
    } catch (...) {
        return ENOMEM;
    }
    return err;
}

}  // namespace ormeau::hostsfile
