/*
 * Compares and sorts texts by French collation through one shared QCollator, after turning them
 * from the program's code page into QString.
 */
#include "util/Ordre.h"

#include "util/MedOutil.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <numeric>

namespace {

const QCollator& Ordre() {
  static const QCollator ordre = [] {
    QCollator c{QLocale(QLocale::French, QLocale::France)};
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return ordre;
}

}  // namespace

bool Texte_Precede(const std::string& a, const std::string& b) {
  return Ordre().compare(Texte_Qt(a), Texte_Qt(b)) < 0;
}

void Textes_Trie(std::vector<std::string>& textes) {
  std::vector<QString> qt;
  qt.reserve(textes.size());
  for (const std::string& texte : textes) qt.push_back(Texte_Qt(texte));
  std::vector<std::size_t> rangs(textes.size());
  std::iota(rangs.begin(), rangs.end(), 0);
  // Sorts positions rather than texts, so qt and textes stay parallel: "b", "a" gives the ranks 1,
  // 0, and the originals are then moved out in that order.
  std::stable_sort(rangs.begin(), rangs.end(), [&qt](std::size_t a, std::size_t b) {
    return Ordre().compare(qt[a], qt[b]) < 0;
  });
  std::vector<std::string> triees;
  triees.reserve(textes.size());
  for (const std::size_t rang : rangs) triees.push_back(std::move(textes[rang]));
  textes = std::move(triees);
}
