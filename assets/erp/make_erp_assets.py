#!/usr/bin/env python3
"""Writes the three PDF pages of the ERP document that Tarvelinko ships:
ENSA-vierge.pdf (the aircraft-noise statement with its form fields),
Fiche-radon.pdf and Fiche-seisme.pdf (information sheets).

They are our own stand-ins for the official documents, drawn in plain PDF with
the standard Helvetica font. Run from this folder: python3 make_erp_assets.py
"""

import textwrap

A4 = (595, 842)
STAND_IN = "Document de substitution établi par Tarvelinko en lieu et place du modèle officiel."


def pdf_text(s):
    data = s.encode("cp1252")
    return b"(" + data.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") + b")"


class Pdf:
    def __init__(self):
        self.objects = []

    def reserve(self):
        self.objects.append(None)
        return len(self.objects)

    def set(self, num, body):
        self.objects[num - 1] = body

    def add(self, body):
        num = self.reserve()
        self.set(num, body)
        return num

    def stream(self, content, extra=b""):
        return self.add(b"<< " + extra + b"/Length %d >>\nstream\n" % len(content) + content + b"\nendstream")

    def write(self, path, root):
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for num, body in enumerate(self.objects, 1):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % num + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        for offset in offsets:
            out += b"%010d 00000 n \n" % offset
        out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(self.objects) + 1, root, xref)
        with open(path, "wb") as f:
            f.write(out)


class Page:
    """Text laid out from the top of an A4 page, in points."""

    def __init__(self):
        self.ops = []
        self.y = 60

    def text(self, x, top, s, size=10, bold=False, gray=0):
        font = b"/F2" if bold else b"/F1"
        self.ops.append(b"BT %s %d Tf %.2f g %.1f %.1f Td %s Tj ET" %
                        (font, size, gray, x, A4[1] - top - size, pdf_text(s)))

    def rect(self, x, top, w, h, fill=None, stroke=0.4):
        y = A4[1] - top - h
        if fill is not None:
            self.ops.append(b"q %.3f %.3f %.3f rg %.1f %.1f %.1f %.1f re f Q" % (*fill, x, y, w, h))
        if stroke:
            self.ops.append(b"q 0 G %.2f w %.1f %.1f %.1f %.1f re S Q" % (stroke, x, y, w, h))

    def heading(self, s, size=15):
        self.rect(40, self.y - 4, 515, size + 10, fill=(0.95, 0.93, 0.97), stroke=0)
        self.text(46, self.y, s, size, bold=True)
        self.y += size + 16

    def paragraph(self, s, size=10, width=100, bold=False):
        for line in textwrap.wrap(s, width):
            self.text(40, self.y, line, size, bold)
            self.y += size + 4
        self.y += 6

    def content(self):
        return "\n".join(op.decode("latin-1") for op in self.ops).encode("latin-1")


def fonts(pdf):
    helv = pdf.add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /Name /Helv >>")
    bold = pdf.add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>")
    return helv, bold


def single_page(pdf, page, helv, bold, annots=b""):
    content = pdf.stream(page.content())
    pages = pdf.reserve()
    page_obj = pdf.reserve()
    pdf.set(page_obj, b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                      b"/Resources << /Font << /F1 %d 0 R /F2 %d 0 R >> >> %s>>" %
            (pages, A4[0], A4[1], content, helv, bold, annots))
    pdf.set(pages, b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page_obj)
    return pages, page_obj


def info_sheet(path, title, paragraphs):
    pdf = Pdf()
    helv, bold = fonts(pdf)
    page = Page()
    page.heading(title)
    for kind, s in paragraphs:
        if kind == "h":
            page.y += 4
            page.paragraph(s, 11, 90, bold=True)
        else:
            page.paragraph(s)
    page.text(40, 800, STAND_IN, 8, gray=0.4)
    pages, _ = single_page(pdf, page, helv, bold)
    root = pdf.add(b"<< /Type /Catalog /Pages %d 0 R >>" % pages)
    pdf.write(path, root)


# Text fields of the statement: name, left, top, width, height, multiline.
ENSA_TEXTS = [
    ("text_4pmf", 150, 150, 405, 16, False),
    ("textarea_27ckq", 150, 236, 405, 30, True),
    ("text_7ynci", 150, 274, 120, 16, False),
    ("text_16zaoz", 330, 334, 120, 16, False),
    ("text_21hxez", 150, 472, 405, 16, False),
    ("text_22zdxf", 150, 496, 405, 16, False),
    ("text_24rwlr", 150, 560, 405, 16, False),
    ("text_25au", 150, 584, 405, 16, False),
]

# Check boxes: name, left, top.
ENSA_BOXES = [
    ("checkbox_8ezdc", 40, 200),
    ("checkbox_9uvke", 300, 200),
    ("checkbox_11yiyi", 40, 304),
    ("checkbox_29peba", 300, 304),
    ("checkbox_12utlv", 40, 336),
    ("checkbox_13beqb", 40, 360),
    ("checkbox_17mzal", 40, 424),
    ("checkbox_18xisz", 140, 424),
    ("checkbox_19qlyv", 240, 424),
    ("checkbox_20zypy", 340, 424),
]


def ensa(path):
    pdf = Pdf()
    helv, bold = fonts(pdf)
    page = Page()
    page.heading("État des nuisances sonores aériennes")
    page.paragraph("Document établi en application de l'article L. 112-11 du code de l'urbanisme, "
                   "à annexer à toute promesse de vente ou d'achat, à tout contrat de vente ou de location.")
    labels = [
        (40, 150, "Adresse du bien :"),
        (40, 180, "Le bien est-il situé dans le périmètre d'un plan d'exposition au bruit (PEB) ?"),
        (58, 201, "Oui"), (318, 201, "Non"),
        (40, 236, "Aérodrome :"), (40, 274, "Approuvé le :"),
        (58, 305, "Le PEB peut être consulté à la mairie"),
        (318, 305, "et sur le site Géoportail"),
        (58, 337, "Révision en cours, approuvée le :"),
        (58, 361, "Aucune révision en cours"),
        (40, 404, "Zone du plan d'exposition au bruit :"),
        (58, 425, "A"), (158, 425, "B"), (258, 425, "C"), (358, 425, "D"),
        (40, 452, "Documents de référence"),
        (40, 472, "Aérodrome :"), (40, 496, "Commune :"),
        (40, 540, "Parties"),
        (40, 560, "Vendeur / bailleur :"), (40, 584, "Fait à :"),
    ]
    for x, top, s in labels:
        page.text(x, top + 2, s, 10, bold=s.endswith("?") or s in ("Documents de référence", "Parties"))
    page.text(40, 800, STAND_IN, 8, gray=0.4)

    pages = pdf.reserve()
    page_obj = pdf.reserve()
    fields = []
    off = pdf.stream(b"", b"/Type /XObject /Subtype /Form /BBox [0 0 12 12] ")
    on = pdf.stream(b"q 0 g 1.6 w 2.5 6 m 5 3 l 9.5 10 l S Q", b"/Type /XObject /Subtype /Form /BBox [0 0 12 12] ")
    for name, x, top in ENSA_BOXES:
        page.rect(x, top, 12, 12)
        rect = (x, A4[1] - top - 12, x + 12, A4[1] - top)
        fields.append(pdf.add(b"<< /Type /Annot /Subtype /Widget /FT /Btn /T %s /F 4 /P %d 0 R "
                              b"/Rect [%d %d %d %d] /V /Off /AS /Off /DA (/Helv 0 Tf 0 g) "
                              b"/MK << /BC [0] >> /AP << /N << /on %d 0 R /Off %d 0 R >> >> >>" %
                              (pdf_text(name), page_obj, *rect, on, off)))
    for name, x, top, w, h, multiline in ENSA_TEXTS:
        page.rect(x, top, w, h, stroke=0.3)
        rect = (x, A4[1] - top - h, x + w, A4[1] - top)
        flags = b"/Ff 4096 " if multiline else b""
        fields.append(pdf.add(b"<< /Type /Annot /Subtype /Widget /FT /Tx /T %s /F 4 /P %d 0 R %s"
                              b"/Rect [%d %d %d %d] /DA (/Helv 10 Tf 0 g) >>" %
                              (pdf_text(name), page_obj, flags, *rect)))
    refs = b" ".join(b"%d 0 R" % f for f in fields)
    content = pdf.stream(page.content())
    pdf.set(page_obj, b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                      b"/Resources << /Font << /F1 %d 0 R /F2 %d 0 R >> >> /Annots [%s] >>" %
            (pages, A4[0], A4[1], content, helv, bold, refs))
    pdf.set(pages, b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page_obj)
    root = pdf.add(b"<< /Type /Catalog /Pages %d 0 R /AcroForm << /Fields [%s] /DA (/Helv 0 Tf 0 g) "
                   b"/DR << /Font << /Helv %d 0 R >> >> >> >>" % (pages, refs, helv))
    pdf.write(path, root)


if __name__ == "__main__":
    ensa("ENSA-vierge.pdf")
    info_sheet("Fiche-radon.pdf", "Information sur le potentiel radon", [
        ("p", "Le radon est un gaz radioactif d'origine naturelle, issu de la désintégration de l'uranium "
              "présent dans les sols et les roches. Il peut s'accumuler dans les espaces clos, notamment "
              "dans les caves, les sous-sols et les pièces en contact avec le sol."),
        ("h", "Pourquoi s'en préoccuper ?"),
        ("p", "Une exposition prolongée à des concentrations élevées de radon augmente le risque de cancer "
              "du poumon. La commune du bien est classée en zone à potentiel radon significatif (catégorie 3)."),
        ("h", "Comment réduire l'exposition ?"),
        ("p", "Aérer chaque jour les pièces, ne pas obstruer les entrées d'air, entretenir la ventilation, "
              "assurer l'étanchéité entre le sol et le bâtiment (fissures, passages de canalisations)."),
        ("h", "Pour en savoir plus"),
        ("p", "Une mesure de la concentration en radon dans le logement permet de connaître l'exposition "
              "réelle. Renseignements auprès de l'agence régionale de santé et de la mairie."),
    ])
    info_sheet("Fiche-seisme.pdf", "Information sur le risque sismique", [
        ("p", "Le territoire français est découpé en cinq zones de sismicité, de 1 (très faible) à 5 (forte). "
              "La commune du bien se trouve dans une zone de sismicité 2 ou supérieure."),
        ("h", "Conséquences pour le bien"),
        ("p", "Des règles de construction parasismique s'appliquent aux bâtiments neufs et à certains travaux "
              "sur les bâtiments existants, selon la zone et la catégorie d'importance du bâtiment."),
        ("h", "Les bons réflexes"),
        ("p", "Repérer les points de coupure du gaz, de l'eau et de l'électricité, fixer les meubles lourds, "
              "s'abriter sous un meuble solide pendant la secousse, évacuer le bâtiment après."),
        ("h", "Pour en savoir plus"),
        ("p", "Le plan de prévention des risques et le dossier départemental des risques majeurs sont "
              "consultables en mairie et en préfecture."),
    ])
