// ostrid_mkico <file>: writes the program's icon as a Windows icon file, its
// sizes drawn by the same code as the window icon. Run at build time, so no
// icon file is kept in the source tree.

#include "DrawingTool.h"
#include "IcoFile.h"
#include "ProgramIconImage.h"

int main(int argc, char *argv[])
{
    return ostrid::RunDrawingTool(argc, argv, 1, QStringLiteral("ostrid_mkico <file>"),
                                  [](const QStringList &args) {
                                      std::vector<QImage> images;
                                      for (const int size : ostrid::kWindowsIconSizes)
                                          images.push_back(ostrid::DrawProgramIcon(size));
                                      const QByteArray ico = ostrid::EncodeIco(images);
                                      if (ico.isEmpty())
                                          return QStringLiteral("cannot encode the icon");
                                      return ostrid::WriteBytes(ico, args.at(0));
                                  });
}
