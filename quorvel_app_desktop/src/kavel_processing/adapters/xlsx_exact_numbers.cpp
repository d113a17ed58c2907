/*
 * Copies a workbook's zip entry by entry to the output, putting newly deflated text in place of
 * the chosen sheets. The entries are matched to the sheets first, which fixes one job list in
 * writing order; the mill makes those pieces on several threads while the calling thread writes
 * them. A sheet's checksum and sizes are known only after its last piece, so they are patched into
 * its header by seeking back, and the directory follows at the end.
 */
#include "kavel_processing/adapters/xlsx_exact_numbers.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <zlib.h>

#include "kavel_processing/adapters/xlsx_parallel_deflate.h"
#include "kavel_processing/adapters/xlsx_zip_parts.h"

namespace xlsx_exact_numbers {

bool writeWithSheets(const QByteArray& zip, const std::vector<std::string>& sheets,
                     const std::vector<std::size_t>& pieces, QIODevice& out, const DeflateOptions& options,
                     const std::function<bool(std::size_t sheet, std::size_t piece, SheetSink&)>& produce,
                     const std::function<void(std::size_t sheet, std::size_t piece)>& written) {
  using xlsx_parallel_deflate::PieceMill;
  using xlsx_zip_parts::Entry;
  // A sheet of no pieces would have no job marked last, and its deflate stream would never be
  // ended.
  if (pieces.size() != sheets.size() || std::find(pieces.begin(), pieces.end(), 0) != pieces.end())
    return false;
  auto entries = xlsx_zip_parts::readEntries(zip);
  if (!entries) return false;
  // Each sheet where the workbook holds it, once; the pieces in the order they are written.
  std::vector<std::optional<std::size_t>> sheetOf(entries->size());
  std::vector<PieceMill::Job> jobs;
  std::vector<bool> found(sheets.size(), false);
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const auto named = std::find(sheets.begin(), sheets.end(), (*entries)[i].name.toStdString());
    const auto which = static_cast<std::size_t>(named - sheets.begin());
    // Only the first entry of a name is replaced; a second one is copied as it stands.
    if (named == sheets.end() || found[which]) continue;
    found[which] = true;
    sheetOf[i] = which;
    // The workbook's order decides, not that of `sheets`: with pieces {2, 1} and sheet 1 stored
    // first, the jobs are (1,0), (0,0), (0,1).
    for (std::size_t p = 0; p < pieces[which]; ++p) jobs.push_back({which, p, p + 1 == pieces[which]});
  }
  // A sheet the workbook lacks ends here, before anything is written, and so does a name listed
  // twice in `sheets`.
  if (std::find(found.begin(), found.end(), false) != found.end()) return false;

  PieceMill mill(std::move(jobs), produce, options);
  // Runs on across all sheets, in step with the job list; it does not restart with each sheet.
  std::size_t job = 0;
  // Serves both as zip offset and as seek position, so `out` has to stand at its beginning on
  // entry.
  std::uint64_t at = 0;  // bytes written so far
  const auto put = [&](const char* data, std::size_t size) {
    if (out.write(data, static_cast<qint64>(size)) != static_cast<qint64>(size)) return false;
    at += size;
    return true;
  };
  // On this thread: the entries in order, each sheet's pieces as they are made.
  const std::function<bool()> writeAll = [&]() -> bool {
    std::vector<std::uint32_t> offsets;
    for (std::size_t i = 0; i < entries->size(); ++i) {
      Entry& e = (*entries)[i];
      if (at > 0xFFFFFFFFu) return false;
      offsets.push_back(static_cast<std::uint32_t>(at));
      if (sheetOf[i]) {
        // Method 8 is deflate, whatever the replaced entry used.
        e.method = 8;
        e.crc = e.packed = e.size = 0;  // set once the sheet is written
      }
      const QByteArray header = xlsx_zip_parts::localHeader(e);
      if (!put(header.constData(), static_cast<std::size_t>(header.size()))) return false;
      if (!sheetOf[i]) {
        if (!put(e.data.constData(), static_cast<std::size_t>(e.data.size()))) return false;
        continue;
      }
      const std::size_t sheet = *sheetOf[i];
      uLong crc = crc32(0L, Z_NULL, 0);
      std::uint64_t size = 0, packed = 0;
      for (std::size_t p = 0; p < pieces[sheet]; ++p, ++job) {
        PieceMill::Piece* piece = mill.take(job);
        if (!piece || !piece->ok || !put(piece->packed.data(), piece->packed.size())) return false;
        // Each piece's checksum starts afresh, so joining them needs the length of the text that
        // follows, not its bytes.
        crc = crc32_combine64(crc, piece->crc, static_cast<z_off64_t>(piece->size));
        size += piece->size;
        packed += piece->packed.size();
        // Frees the packed bytes and lets the workers move on, so `piece` must not be read after
        // this.
        mill.release(job);
        if (written) written(sheet, p);
      }
      // A sheet past a zip entry's 4 GiB: never a workbook short of rows.
      if (size > 0xFFFFFFFFu || packed > 0xFFFFFFFFu) return false;
      e.crc = static_cast<std::uint32_t>(crc);
      e.packed = static_cast<std::uint32_t>(packed);
      e.size = static_cast<std::uint32_t>(size);
      // The sizes go into the local header too, as every reader expects them there.
      const QByteArray sizes = xlsx_zip_parts::sizes(e);
      // Remembered so that writing resumes at the end after the patch; otherwise the next entry
      // would overwrite this sheet's data.
      const qint64 after = out.pos();
      if (!out.seek(static_cast<qint64>(offsets[i]) + xlsx_zip_parts::kSizesAt) ||
          out.write(sizes) != sizes.size() || !out.seek(after))
        return false;
    }
    if (at > 0xFFFFFFFFu) return false;
    // The directory repeats each checksum and size, so it can be built only once every sheet's
    // entry is filled in.
    const QByteArray tail = xlsx_zip_parts::directory(*entries, offsets, static_cast<std::uint32_t>(at));
    return put(tail.constData(), static_cast<std::size_t>(tail.size()));
  };
  return mill.run(writeAll);
}

}  // namespace xlsx_exact_numbers
