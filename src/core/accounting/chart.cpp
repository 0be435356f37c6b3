// The Swiss SME chart of accounts in the five interface languages.
#include <algorithm>

#include "core/accounting/accounting.h"

namespace fenira::accounting {

// Names in it, de, fr, en, es. The Italian names of the accounts the books post to are fixed (stored data and
// statements of existing users carry them); the others follow the usual Swiss SME chart wording.
const std::array<ChartAccount, 59> DEFAULT_CHART = { {
    // Class 1: assets
    { "1000", { "Cassa", "Kasse", "Caisse", "Cash", "Caja" } },
    { "1020", { "Banca", "Bank", "Banque", "Bank", "Banco" } },
    { "1100",
        { "Crediti da forniture e prestazioni", "Forderungen aus Lieferungen und Leistungen",
            "Créances résultant de livraisons et de prestations", "Trade receivables",
            "Créditos por entregas y prestaciones" } },
    { "1109", { "Delcredere", "Delkredere", "Ducroire", "Bad debt allowance", "Provisión para insolvencias" } },
    { "1140",
        { "Anticipi a fornitori", "Vorschüsse an Lieferanten", "Avances aux fournisseurs", "Advances to suppliers",
            "Anticipos a proveedores" } },
    { "1170",
        { "IVA: imposta precedente su materiale e servizi", "Vorsteuer MWST Material, Waren, Dienstleistungen",
            "TVA: impôt préalable sur matériel et prestations", "VAT: input tax on goods and services",
            "IVA: impuesto soportado sobre material y servicios" } },
    { "1176",
        { "Imposta preventiva da recuperare", "Verrechnungssteuer", "Impôt anticipé à récupérer",
            "Withholding tax recoverable", "Impuesto anticipado recuperable" } },
    { "1200",
        { "Scorte merci", "Handelswaren", "Stocks de marchandises", "Merchandise inventory",
            "Existencias de mercancías" } },
    { "1280",
        { "Lavori in corso", "Nicht fakturierte Dienstleistungen", "Travaux en cours", "Unbilled services",
            "Servicios no facturados" } },
    { "1300",
        { "Ratei e risconti attivi", "Aktive Rechnungsabgrenzungen", "Actifs de régularisation",
            "Prepaid expenses and accrued income", "Ajustes por periodificación activos" } },
    { "1400",
        { "Immobilizzazioni finanziarie", "Finanzanlagen", "Immobilisations financières", "Financial assets",
            "Inmovilizado financiero" } },
    { "1480",
        { "Partecipazioni", "Beteiligungen", "Participations", "Investments in subsidiaries", "Participaciones" } },
    { "1500",
        { "Macchinari e apparecchiature", "Maschinen und Apparate", "Machines et appareils", "Machinery and equipment",
            "Maquinaria y equipos" } },
    { "1510",
        { "Mobilio e installazioni", "Mobiliar und Einrichtungen", "Mobilier et installations",
            "Furniture and fixtures", "Mobiliario e instalaciones" } },
    { "1520",
        { "Macchine d'ufficio e informatica", "Büromaschinen, Informatik", "Machines de bureau et informatique",
            "Office equipment and IT", "Equipos de oficina e informática" } },
    { "1530", { "Veicoli", "Fahrzeuge", "Véhicules", "Vehicles", "Vehículos" } },
    { "1600", { "Immobili", "Immobilien", "Immeubles", "Real estate", "Inmuebles" } },
    { "1700",
        { "Immobilizzazioni immateriali", "Immaterielle Werte", "Immobilisations incorporelles", "Intangible assets",
            "Inmovilizado intangible" } },
    // Class 2: liabilities and equity
    { "2000",
        { "Debiti da forniture e prestazioni", "Verbindlichkeiten aus Lieferungen und Leistungen",
            "Dettes résultant d'achats et de prestations de services", "Trade payables",
            "Deudas por compras y prestaciones" } },
    { "2100",
        { "Debiti bancari a breve termine", "Bankverbindlichkeiten kurzfristig", "Dettes bancaires à court terme",
            "Short-term bank debt", "Deudas bancarias a corto plazo" } },
    { "2200", { "IVA dovuta", "Geschuldete MWST", "TVA due", "VAT payable", "IVA adeudado" } },
    { "2270",
        { "Debiti verso assicurazioni sociali", "Verbindlichkeiten Sozialversicherungen",
            "Dettes envers les assurances sociales", "Social security payable", "Deudas con la seguridad social" } },
    { "2300",
        { "Ratei e risconti passivi", "Passive Rechnungsabgrenzungen", "Passifs de régularisation",
            "Accrued expenses and deferred income", "Ajustes por periodificación pasivos" } },
    { "2400",
        { "Debiti bancari a lungo termine", "Bankverbindlichkeiten langfristig", "Dettes bancaires à long terme",
            "Long-term bank debt", "Deudas bancarias a largo plazo" } },
    { "2600", { "Accantonamenti", "Rückstellungen", "Provisions", "Provisions", "Provisiones" } },
    { "2800",
        { "Capitale proprio / capitale sociale", "Eigenkapital / Aktienkapital", "Capital propre / capital social",
            "Equity / share capital", "Patrimonio neto / capital social" } },
    { "2850", { "Conto privato", "Privatkonto", "Compte privé", "Owner's drawings account", "Cuenta privada" } },
    { "2900",
        { "Riserva legale da capitale", "Gesetzliche Kapitalreserve", "Réserve légale issue du capital",
            "Legal capital reserve", "Reserva legal de capital" } },
    { "2950",
        { "Riserva legale da utili", "Gesetzliche Gewinnreserve", "Réserve légale issue du bénéfice",
            "Legal retained earnings reserve", "Reserva legal de beneficios" } },
    { "2960",
        { "Riserve facoltative da utili", "Freiwillige Gewinnreserven", "Réserves facultatives issues du bénéfice",
            "Voluntary retained earnings", "Reservas voluntarias de beneficios" } },
    { "2970",
        { "Utile / perdita riportati", "Gewinnvortrag / Verlustvortrag", "Bénéfice / perte reporté",
            "Retained earnings carried forward", "Resultados de ejercicios anteriores" } },
    // Class 3: revenue
    { "3200",
        { "Ricavi da vendita merci", "Handelserlöse", "Ventes de marchandises", "Merchandise revenue",
            "Ingresos por venta de mercancías" } },
    { "3400",
        { "Ricavi da prestazioni di servizi", "Dienstleistungserlöse", "Produits des prestations de services",
            "Service revenue", "Ingresos por prestación de servicios" } },
    { "3600", { "Altri ricavi", "Übrige Erlöse", "Autres produits", "Other revenue", "Otros ingresos" } },
    { "3805",
        { "Perdite su crediti", "Verluste aus Forderungen", "Pertes sur créances", "Bad debt losses",
            "Pérdidas por créditos incobrables" } },
    // Classes 4 and 5: cost of materials and personnel
    { "4200",
        { "Costo delle merci", "Handelswarenaufwand", "Charges de marchandises", "Cost of merchandise",
            "Coste de las mercancías" } },
    { "4400",
        { "Prestazioni di terzi", "Aufwand für bezogene Dienstleistungen", "Prestations de tiers",
            "Third-party services", "Servicios de terceros" } },
    { "5000", { "Salari", "Lohnaufwand", "Salaires", "Wages and salaries", "Sueldos y salarios" } },
    { "5700",
        { "Oneri sociali", "Sozialversicherungsaufwand", "Charges sociales", "Social security expenses",
            "Cargas sociales" } },
    { "5800",
        { "Altri costi del personale", "Übriger Personalaufwand", "Autres charges de personnel",
            "Other personnel expenses", "Otros gastos de personal" } },
    // Class 6: other operating expenses
    { "6000", { "Affitti", "Raumaufwand", "Charges de locaux", "Rent", "Alquileres" } },
    { "6100",
        { "Manutenzione e riparazioni", "Unterhalt, Reparaturen", "Entretien et réparations", "Maintenance and repairs",
            "Mantenimiento y reparaciones" } },
    { "6200",
        { "Costi veicoli", "Fahrzeugaufwand", "Charges de véhicules", "Vehicle expenses", "Gastos de vehículos" } },
    { "6300", { "Assicurazioni", "Sachversicherungen, Abgaben", "Assurances", "Insurance", "Seguros" } },
    { "6400",
        { "Energia e smaltimento", "Energie- und Entsorgungsaufwand", "Énergie et évacuation des déchets",
            "Energy and waste disposal", "Energía y eliminación de residuos" } },
    { "6500",
        { "Spese amministrative", "Verwaltungsaufwand", "Charges d'administration", "Administrative expenses",
            "Gastos administrativos" } },
    { "6570",
        { "Informatica e software", "Informatikaufwand", "Charges informatiques", "IT and software",
            "Informática y software" } },
    { "6600",
        { "Pubblicità e marketing", "Werbeaufwand", "Publicité et marketing", "Advertising and marketing",
            "Publicidad y marketing" } },
    { "6800",
        { "Ammortamenti", "Abschreibungen", "Amortissements", "Depreciation and amortisation", "Amortizaciones" } },
    { "6900",
        { "Oneri finanziari", "Finanzaufwand", "Charges financières", "Financial expenses", "Gastos financieros" } },
    { "6940",
        { "Differenze di arrotondamento", "Rundungsdifferenzen", "Différences d'arrondi", "Rounding differences",
            "Diferencias de redondeo" } },
    { "6950",
        { "Proventi finanziari", "Finanzertrag", "Produits financiers", "Financial income", "Ingresos financieros" } },
    // Classes 7 and 8: ancillary, non-operating and extraordinary results, taxes
    { "7000",
        { "Ricavi accessori", "Ertrag Nebenbetrieb", "Produits accessoires", "Ancillary income",
            "Ingresos accesorios" } },
    { "7010",
        { "Costi accessori", "Aufwand Nebenbetrieb", "Charges accessoires", "Ancillary expenses",
            "Gastos accesorios" } },
    { "8000",
        { "Costi estranei all'esercizio", "Betriebsfremder Aufwand", "Charges hors exploitation",
            "Non-operating expenses", "Gastos ajenos a la explotación" } },
    { "8100",
        { "Ricavi estranei all'esercizio", "Betriebsfremder Ertrag", "Produits hors exploitation",
            "Non-operating income", "Ingresos ajenos a la explotación" } },
    { "8500",
        { "Costi straordinari", "Ausserordentlicher Aufwand", "Charges extraordinaires", "Extraordinary expenses",
            "Gastos extraordinarios" } },
    { "8510",
        { "Ricavi straordinari", "Ausserordentlicher Ertrag", "Produits extraordinaires", "Extraordinary income",
            "Ingresos extraordinarios" } },
    { "8900", { "Imposte dirette", "Direkte Steuern", "Impôts directs", "Direct taxes", "Impuestos directos" } },
} };

// Looks up the position of lang in CHART_LANGS and returns the entry of names at that same
// position, so CHART_LANGS must list the languages in the order the table stores them: it, de, fr,
// en, es. The match is exact string equality, so a tag such as "de-CH" or "DE" is not found. An
// unknown tag falls back to index 0, the Italian name. The returned view refers to the account's
// own data, so for entries of DEFAULT_CHART it stays valid for the whole run of the program.
std::string_view ChartAccount::name(std::string_view lang) const
{
    // std::find compares each configured language against lang with ==, so the first equal entry
    // decides the index. If nothing matches, found equals CHART_LANGS.end().
    auto found = std::find(CHART_LANGS.begin(), CHART_LANGS.end(), lang);
    // The distance from begin() is the index into names. For example, if lang is "fr", found is
    // two steps past begin(), so account 1000 yields "Caisse". If lang is "xx", the end() check
    // picks 0 and the same account yields "Cassa".
    return names[found == CHART_LANGS.end() ? 0 : static_cast<std::size_t>(found - CHART_LANGS.begin())];
}

// Builds the whole default chart as a JSON array, with one {"number", "name"} object per entry of
// DEFAULT_CHART, and names it in lang. Because the lookup goes through ChartAccount::name, an
// unknown language gives a complete chart with every name in Italian rather than failing or
// leaving names empty. Each call builds a fresh array, so callers may change the result without
// affecting the static table.
Json defaultChart(std::string_view lang)
{
    // Starting from Json::array() makes the result an explicit JSON array type from the outset.
    // Later push_back calls then append elements to it instead of depending on how an empty value
    // would be converted.
    Json chart = Json::array();
    // Entries are appended in declaration order. The table is written in ascending account number
    // order, from "1000" to "8900", so the output lists all 59 accounts sorted by number, grouped
    // by class. For example, with lang "en" the first element is {"number":"1000","name":"Cash"}
    // and the last is {"number":"8900","name":"Direct taxes"}.
    for (const auto& account : DEFAULT_CHART)
        chart.push_back(Json { { "number", account.number }, { "name", account.name(lang) } });
    // The array is returned by value. Its size always equals DEFAULT_CHART.size(), whatever
    // language was asked for.
    return chart;
}

// Finds the table entry whose number equals the given string exactly. It returns a pointer into
// DEFAULT_CHART, which has static storage, so the pointer never dangles and callers must not try
// to free it. The comparison is on text, not numeric value, so "1020" finds the Bank entry, while
// "01020" or "1020 " finds nothing. Callers must check the result for nullptr before dereferencing
// it.
const ChartAccount* findDefaultAccount(std::string_view number)
{
    // A linear scan over the 59 entries. Every number in the table appears once, so the first
    // match is also the only match, and the order of the entries does not affect the result.
    for (const auto& account : DEFAULT_CHART)
        if (account.number == number)
            return &account;
    // The result is nullptr when no entry has that number, for example "9999" or a number that
    // exists only in a user's own chart and not in the default table.
    return nullptr;
}

}
