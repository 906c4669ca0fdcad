"""The factory data of Quillon, as plain Python tables: Test Set applications, band plans, factory
tests and sequences. tools/make-factory-data.py turns these tables into the files under install/."""

# Band plans: name -> (band code, offset of the other link direction in MHz,
#                      [(channel spacing MHz, lowest channel, highest channel, generator MHz of the lowest)])
BANDS = {
    # GSM: uplink frequencies on the generator side, downlink = uplink + offset.
    "GSM 850": ("gsm850", "45", [("0.2", 128, 251, "824.2")]),
    "GSM 900": ("pgsm", "45", [("0.2", 1, 124, "890.2")]),
    "EGSM 900": ("egsm", "45", [("0.2", 0, 124, "890"), ("0.2", 975, 1023, "880.2")]),
    "DCS 1800": ("dcs", "95", [("0.2", 512, 885, "1710.2")]),
    "PCS 1900": ("pcs", "80", [("0.2", 512, 810, "1850.2")]),
    # CDMA band classes 0, 1, 4 and 6.
    "US Cellular": ("uscell", "45", [("0.03", 1, 799, "825.03"), ("0.03", 991, 1023, "824.04")]),
    "US PCS": ("pcs", "80", [("0.05", 0, 1199, "1850")]),
    "Korean PCS": ("kpcs", "90", [("0.05", 0, 599, "1750")]),
    "IMT-2000": ("imt2000", "190", [("0.05", 0, 1199, "1920")]),
    # Analog and TDMA.
    "AMPS 800": ("amps", "45", [("0.03", 1, 799, "825.03"), ("0.03", 991, 1023, "824.04")]),
    "TDMA 800": ("tdma800", "45", [("0.03", 1, 799, "825.03"), ("0.03", 991, 1023, "824.04")]),
    "TDMA 1900": ("pcs", "80", [("0.03", 2, 1998, "1850.04")]),
    "(General Analog)": ("analog", "45", [("0.03", 1, 799, "825.03")]),
    # WCDMA operating bands I, II and V, channels are uplink UARFCNs (200 kHz raster).
    "WCDMA IMT-2000": ("band1", "190", [("0.2", 9612, 9888, "1922.4")]),
    "WCDMA PCS 1900": ("band2", "80", [("0.2", 9262, 9538, "1852.4")]),
    "WCDMA 850": ("band5", "45", [("0.2", 4132, 4233, "826.4")]),
    # The general calibration grid: channel k lies on the k-th grid frequency.
    "all": ("all", "0", [("50", 1, 3, "400"), ("50", 4, 8, "800"), ("50", 9, 19, "1700")]),
}

# The WCDMA band I is filed under the band name the program treats specially ("IMT-2000"), so
# within a WCDMA Test Set's section the plan above is written under that name.
WCDMA_BAND_NAMES = {"WCDMA IMT-2000": "IMT-2000", "WCDMA PCS 1900": "PCS 1900", "WCDMA 850": "Cellular 850"}

# Families decide which script template a Test Set's script is made from and which bands it has.
# Every family's bands, each with the channels of its factory test (low, middle, high of the band).
FAMILY_BANDS = {
    "gsm": [("GSM 900", [1, 62, 124]), ("EGSM 900", [0, 975, 1023]), ("DCS 1800", [512, 698, 885]),
            ("PCS 1900", [512, 661, 810]), ("GSM 850", [128, 190, 251])],
    "gsm-basic": [("GSM 900", [1, 62, 124]), ("DCS 1800", [512, 698, 885]), ("PCS 1900", [512, 661, 810])],
    "cdma": [("US Cellular", [1, 384, 777]), ("US PCS", [25, 600, 1175]), ("Korean PCS", [25, 300, 575])],
    "cdma-imt": [("US Cellular", [1, 384, 777]), ("US PCS", [25, 600, 1175]), ("IMT-2000", [25, 600, 1175])],
    "amps": [("AMPS 800", [1, 400, 799]), ("TDMA 800", [1, 400, 799]), ("TDMA 1900", [2, 1000, 1998])],
    "analog": [("AMPS 800", [1, 400, 799]), ("(General Analog)", [1, 400, 799])],
    "wcdma": [("WCDMA IMT-2000", [9612, 9750, 9888]), ("WCDMA PCS 1900", [9262, 9400, 9538]),
              ("WCDMA 850", [4132, 4182, 4233])],
    "iq": [("GSM 900", [1, 62, 124]), ("DCS 1800", [512, 698, 885]), ("WCDMA IMT-2000", [9612, 9750, 9888])],
    "service": [("GSM 900", [1, 62, 124]), ("DCS 1800", [512, 698, 885]), ("US Cellular", [1, 384, 777]),
                ("WCDMA IMT-2000", [9612, 9750, 9888])],
}

# Every name that identification gives a Test Set, in the order of the factory numbering: the Test
# Set at position i owns the tests 10*i to 10*i+9 and the script 00i. (name, family, description)
TEST_SETS = [
    ("R470 TA/LA (GSM/GPRS/EGPRS)", "gsm", "R470 with the GSM/GPRS/EGPRS test application"),
    ("R470 FS (GSM/GPRS/EGPRS)", "gsm", "R470 fast-switching application, GSM/GPRS format"),
    ("R470 W2140 TA (GSM)", "gsm-basic", "R470 with the W2140 GSM test application"),
    ("R470 TA/LA (AMPS/136)", "amps", "R470 with the AMPS/136 test application"),
    ("R470 FS (AMPS/136)", "amps", "R470 fast-switching application, AMPS/136 format"),
    ("R470 TA/LA (CDMA 2000)", "cdma-imt", "R470 with the CDMA 2000 test application"),
    ("R470 FS (CDMA 2000)", "cdma-imt", "R470 fast-switching application, IS-2000 format"),
    ("R470 TA/LA (CDMA)", "cdma", "R470 with the CDMA 2000 application in IS-95 mode"),
    ("R470 FS (CDMA)", "cdma", "R470 fast-switching application in IS-95 mode"),
    ("R470 TA/LA (1xEVDO)", "cdma", "R470 with the 1xEV-DO test application"),
    ("R470 FS (1xEVDO)", "cdma", "R470 fast-switching application, IS-856 format"),
    ("R470 TA/LA (WCDMA/FDD)", "wcdma", "R470 with the WCDMA test application"),
    ("R470 FS (WCDMA/FDD)", "wcdma", "R470 fast-switching application, WCDMA format"),
    ("Corvel (GSM/GPRS/EGPRS)", "gsm", "Corvel application on the R470, GSM/GPRS format"),
    ("Corvel (WCDMA/FDD)", "wcdma", "Corvel application on the R470, WCDMA format"),
    ("R470 Service Application", "service", "R470 running the Quillon service application"),
    ("6100 R6100A (GSM)", "gsm-basic", "R6100A with the A.01.27 calibration application"),
    ("R6100A (GSM)", "gsm-basic", "R6100A with the calibration application"),
    ("R6107A IQAnalyzer", "iq", "R6107A IQ analyzer"),
    ("R5850A (CDMA)", "cdma", "R5850A CDMA test set"),
    ("R324C (CDMA)", "cdma", "R324C CDMA test set"),
    ("R324C/R7701 (CDMA)", "cdma-imt", "R324C with the R7701 PCS/IMT extension"),
    ("R324E (CDMA)", "cdma", "R324E CDMA test set"),
    ("R324E/R7701 (CDMA)", "cdma-imt", "R324E with the R7701 PCS/IMT extension"),
    ("R320B Opt 800 (AMPS/136)", "amps", "R320B with option 800 (AMPS/136)"),
    ("R320B", "analog", "R320B analog test set"),
    ("R322M (GSM)", "gsm-basic", "R322M GSM test set"),
    ("R322P (GSM)", "gsm-basic", "R322P GSM test set"),
]

GENERAL_TEST_SET = "All"


def band_name_in_section(family, band):
    """The name a band record carries in a Test Set's section."""
    if band in WCDMA_BAND_NAMES:
        return WCDMA_BAND_NAMES[band]
    return band
