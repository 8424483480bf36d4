// Files read onto the server's models for a client: the attribute pairs go to the by-name
// setters the attribute files use here, and the basis records become a basis file that the
// basis reader reads onto the model, so that a remote model ends as a local one would.
#include "files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "env/attrs/attrfiles.h"
#include "zelvon_c.h"
#include "workerargs.h"

namespace zelvonserver {

namespace {

using namespace args;

// A bytes argument that holds exactly n NUL-terminated texts (none for n = 0).
bool istexts(const workerarg &a, int64_t n) {
  if (a.type != T_BYTES) return false;
  if (n == 0) return a.count == 0;
  if (a.data.empty() || a.data.back() != '\0') return false;
  int64_t texts = 0;
  for (char c : a.data) texts += c == '\0' ? 1 : 0;
  return texts == n;
}

// The n texts of a block, one after the other.
std::vector<std::string> textsof(const workerarg &a, int64_t n) {
  std::vector<std::string> out;
  const char *at = a.data.data();
  for (int64_t k = 0; k < n; ++k) {
    out.emplace_back(at);
    at += out.back().size() + 1;
  }
  return out;
}

// Routines 83 to 85: (model, attribute name, object kind, n, names, value texts).
int32_t attrpairs(ZLVenv *env, int32_t routine, const std::vector<workerarg> &args) {
  if (args.size() != 6 || !isint(args[0]) || args[1].type != T_STRING || args[1].data.empty() ||
      args[1].data.back() != '\0' || !isint(args[2]) || !isint(args[3]) || intof(args[3]) < 0 ||
      !istexts(args[4], intof(args[3])) || !istexts(args[5], intof(args[3]))) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  ZLVmodel *model = workermodel(env, intof(args[0]));
  if (model == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  std::string names = args[4].data;
  std::string values = args[5].data;
  const char *attr = args[1].data.c_str();
  const int32_t kind = intof(args[2]);
  const int n = intof(args[3]);
  char *np = names.empty() ? nullptr : names.data();
  char *vp = values.empty() ? nullptr : values.data();
  if (routine == 83) return zelvon::attrfileint(model, attr, kind, n, np, vp);
  if (routine == 84) return zelvon::attrfiledbl(model, attr, kind, n, np, vp);
  return zelvon::attrfilestr(model, attr, kind, n, np, vp);
}

// Routine 38: (model, n, kinds[n], variable names, number of constraint names, constraint
// names). The records are written as a basis file, which the model reads.
int32_t basisrecords(ZLVenv *env, const std::vector<workerarg> &args) {
  if (args.size() != 6 || !isint(args[0]) || !isint(args[1]) || args[2].type != T_INTARRAY ||
      args[2].count != intof(args[1]) || intof(args[1]) < 0 || !istexts(args[3], intof(args[1])) ||
      !isint(args[4]) || intof(args[4]) < 0 || !istexts(args[5], intof(args[4]))) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  ZLVmodel *model = workermodel(env, intof(args[0]));
  if (model == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int n = intof(args[1]);
  const std::vector<std::string> vars = textsof(args[3], n);
  const std::vector<std::string> rows = textsof(args[5], intof(args[4]));
  std::string text = "NAME\n";
  size_t row = 0;
  for (int k = 0; k < n; ++k) {
    int32_t kind = 0;
    std::memcpy(&kind, args[2].data.data() + 4 * k, 4);
    static const char *const keywords[4] = {"BS", "UL", "XL", "XU"};
    if (kind < 0 || kind > 3) return ZLV_ERROR_INVALID_ARGUMENT;
    // Names are single fields of a basis file: one holding a blank or a control byte would be
    // read as another record.
    for (unsigned char c : vars[k]) {
      if (c <= ' ') return ZLV_ERROR_INVALID_ARGUMENT;
    }
    text += std::string(" ") + keywords[kind] + " " + vars[k];
    if (kind >= 2) {
      if (row >= rows.size()) return ZLV_ERROR_INVALID_ARGUMENT;
      for (unsigned char c : rows[row]) {
        if (c <= ' ') return ZLV_ERROR_INVALID_ARGUMENT;
      }
      text += " " + rows[row++];
    }
    text += "\n";
  }
  if (row != rows.size()) return ZLV_ERROR_INVALID_ARGUMENT;
  text += "ENDATA\n";
  char dir[] = "/tmp/zelvonbasisXXXXXX";
  if (mkdtemp(dir) == nullptr) return ZLV_ERROR_FILE_READ;
  const std::string path = std::string(dir) + "/records.bas";
  int32_t rc = ZLV_ERROR_FILE_READ;
  if (std::FILE *f = std::fopen(path.c_str(), "w")) {
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) == 0 && written) rc = ZLVread(model, path.c_str());
  }
  std::remove(path.c_str());
  rmdir(dir);
  return rc;
}

}  // namespace

bool servefiles(ZLVenv *env, int32_t routine, const std::vector<workerarg> &args,
                bool *hasreply, std::vector<workerarg> *reply) {
  if (routine != 38 && routine != 83 && routine != 84 && routine != 85) return false;
  *hasreply = true;
  reply->clear();
  reply->push_back(intv(routine == 38 ? basisrecords(env, args) : attrpairs(env, routine, args)));
  return true;
}

}  // namespace zelvonserver
