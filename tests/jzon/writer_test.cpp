#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Jzon.h"

namespace {

Jzon::Node sampleDocument() {
    Jzon::Node data = Jzon::array();
    data.add(true);
    data.add("float32");
    Jzon::Node doc = Jzon::object();
    doc.add("version", 3);
    doc.add("data", data);
    doc.add("extras", Jzon::object());
    doc.add("children", Jzon::array());
    return doc;
}

std::string written(const Jzon::Node& node, const Jzon::Format& format) {
    Jzon::Writer writer(Jzon::NoFormat);
    writer.setFormat(format);
    std::ostringstream stream;
    writer.writeStream(node, stream);
    return stream.str();
}

TEST(JzonWriter, CompactAndIndentedLayouts) {
    EXPECT_EQ(written(sampleDocument(), Jzon::NoFormat),
              "{\"version\":3,\"data\":[true,\"float32\"],\"extras\":{},\"children\":[]}");
    EXPECT_EQ(written(sampleDocument(), Jzon::StandardFormat),
              "{\n"
              "\t\"version\": 3,\n"
              "\t\"data\": [\n"
              "\t\ttrue,\n"
              "\t\t\"float32\"\n"
              "\t],\n"
              "\t\"extras\": {\n"
              "\n"
              "\t},\n"
              "\t\"children\": [\n"
              "\n"
              "\t]\n"
              "}");
}

}  // namespace
