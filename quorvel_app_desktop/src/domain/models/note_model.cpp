/*
 * Stamps new notes with the current time and converts notes to and from JSON.
 */
#include "domain/models/note_model.h"

#include <utility>

#include "date_time_helper.h"

using json_fields::Json;
namespace jf = json_fields;

NoteModel::NoteModel(QString titleText, QString descriptionText)
    : title(std::move(titleText)),
      description(std::move(descriptionText)),
      createdAt(DateTimeHelper::getTimestamp()) {}

Json NoteModel::toJson() const {
  return Json{{"title", jf::str(title)}, {"description", jf::str(description)}, {"createdAt", createdAt}};
}

NoteModel NoteModel::fromJson(const Json& map) {
  jf::requireObject(map, "NoteModel");
  const std::int64_t created = jf::requireInt(map, "createdAt");
  NoteModel note(jf::readString(map, "title"), jf::readString(map, "description"));
  // The constructor has just stamped the note with the current time, so the stored time has to be
  // assigned after it.
  note.createdAt = created;
  return note;
}
