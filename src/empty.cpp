// Keeps every layer's object library non-empty while a layer has no sources yet.
namespace rdr {}
