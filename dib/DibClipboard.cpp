// Pictures from the clipboard (QClipboard): a bitmap (a BMP file or a packed
// bitmap keeps its depth and row order, any other image goes through the
// loader's depth rules) or a metafile (WMF or EMF bytes under the usual
// metafile MIME types), and copying the clipboard's metafile to a file.
#include "dib/DibImage.h"

#include "dib/DibBmp.h"
#include "dib/DibMetafile.h"
#include "platform/fs/Fs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <string>

namespace {

QClipboard* Clipboard()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    return QGuiApplication::clipboard();
}

const char* const kBitmapTypes[] = {
    "image/bmp",
    "image/x-bmp",
    "application/x-qt-windows-mime;value=\"CF_DIB\"",
};

const char* const kMetafileTypes[] = {
    "image/x-wmf",
    "image/wmf",
    "windows/metafile",
    "application/x-openoffice-wmf;windows_formatname=\"Image WMF\"",
    "image/x-emf",
    "image/emf",
    "application/x-openoffice-emf;windows_formatname=\"Image EMF\"",
};

// The first metafile on the clipboard (WMF only when wmfOnly).
QByteArray ClipboardMetafile(const QMimeData* md, bool wmfOnly)
{
    if (!md)
        return QByteArray();
    for (const char* type : kMetafileTypes) {
        const QByteArray b = md->data(QString::fromLatin1(type));
        if (b.isEmpty())
            continue;
        const MetafileKind k = DetectMetafile(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()));
        if (k == kMetaNone || (wmfOnly && k == kMetaEmf))
            continue;
        return b;
    }
    return QByteArray();
}

}  // namespace

int CDibImage::Paste(int width, int height)
{
    CloseTiff();
    const int r = PasteDib();
    if (r != 1)
        return r;
    return PasteMetafile(width, height);
}

int CDibImage::PasteDib()
{
    QClipboard* cb = Clipboard();
    if (!cb)
        return 2;
    const QMimeData* md = cb->mimeData();
    if (!md)
        return 1;
    for (const char* type : kBitmapTypes) {
        const QByteArray b = md->data(QString::fromLatin1(type));
        if (b.isEmpty())
            continue;
        const uint8_t* d = reinterpret_cast<const uint8_t*>(b.constData());
        const int r = LooksLikeBmp(d, size_t(b.size())) ? DecodeBmpFile(d, size_t(b.size()), *this)
                                                        : DecodePackedDib(d, size_t(b.size()), *this, true);
        if (r == 0 || r == 12)
            return r;
    }
    if (!md->hasImage())
        return 1;
    const QImage img = qvariant_cast<QImage>(md->imageData());
    if (img.isNull())
        return 1;
    return FromGdiplusBitmap(img);
}

int CDibImage::PasteMetafile(int width, int height)
{
    QClipboard* cb = Clipboard();
    if (!cb)
        return 2;
    const QByteArray b = ClipboardMetafile(cb->mimeData(), false);
    if (b.isEmpty())
        return 1;
    const uint8_t* d = reinterpret_cast<const uint8_t*>(b.constData());
    MetafilePict pict;
    pict.mm = kMmAnisotropic;
    pict.data = d;
    pict.size = size_t(b.size());
    int w = width, h = height;
    if (w == 0 || h == 0) {
        // Without a size the picture gets its own.
        const DibOwnerWindow* o = GetOwnerWindow();
        if (!MetafileNaturalSize(d, pict.size, o ? o->LogicalDpiX() : 96, o ? o->LogicalDpiY() : 96, &w, &h))
            return 11;
    }
    return RenderMetafile(&pict, w, h);
}

int SaveClipboardMetafile(const char* path)
{
    QClipboard* cb = Clipboard();
    if (!cb)
        return 2;
    const QByteArray b = ClipboardMetafile(cb->mimeData(), true);
    if (b.isEmpty())
        return 1;
    if (!path)
        return 3;
    // Written beside the old file and renamed over it, so a failed copy
    // keeps what was there.
    const std::string temp = std::string(path) + "_$$$";
    pfs::File f;
    if (!f.open(temp.c_str(), pfs::OpenMode::CreateTruncate))
        return 3;
    const bool ok = f.write(b.constData(), size_t(b.size()));
    if (!f.close() || !ok || !pfs::rename(temp.c_str(), path)) {
        pfs::removeFile(temp.c_str());
        return 3;
    }
    return 0;
}
