// The texts are the product's own: "..." is three full stops on purpose, and
// the English table doubles as the fallback for every other language.

export type Lang = "cs" | "en" | "de";

const en = {
  cloudConnecting: "Connecting to cloud...",
  cloudConnected: "Cloud Connected.",
  connected: "connected.",
  dialing: "dialing...",
  error: "Error: ",
  cloudNotConnected: "Cloud Not Connected! Check username and password.",
  back: "Back",
  enterName: "Enter name ...",
  enterAddress: "Enter address ...",
  group: "group",
  save: "Save",
  saved: "Saved!",
  username: "Username",
  password: "Password",
  passwdEmpty: "Password cannot be empty.",
  unameEmpty: "Username cannot be empty. Go to settings.",
  providePassword: "If you don't provide password, you will be asked when connecting.",
  getPassword: "Password?",
  loginDetails: "Login details",
  uploadKey: "Upload Key",
  hasCertificate: "Certificate present",
  showonstart: "Show on start",
  edgeSwipe: "Swipe left to go to main menu.",
  disconnect: "Disconnect",
  devices: "Devices",
  favorites: "Favorites",
  settings: "Settings",
  searchDevices: "Search devices...",
  noResults: "No results",
  deviceWord: "devices",
  disconnecting: "Disconnecting...",
  loadingInterfaces: "Loading interfaces...",
  cancelConnection: "Cancel connection",
  certMissing: "Certificate missing",
  displaySettings: "Display",
  hideDisconnected: "Hide disconnected devices",
  language: "Language",
  defaultOption: "— default —",
  uploading: "Uploading...",
  badCredentials: "Invalid username or password.",
  emptyFile: "The selected file is empty.",
  connectionTimeout: "Connection timed out. Could not connect to the device.",
  retry: "Retry",
  sidecarErrorTitle: "Failed to start server",
  sidecarErrorDesc:
    "rer2-evuder is not responding on port 47821.\nCheck your antivirus software or restart the application.",
  restart: "Restart",
};

export type TranslationKey = keyof typeof en;
export type LanguageTable = Record<TranslationKey, string>;

const cs: LanguageTable = {
  cloudConnecting: "Připojuji se do cloudu...",
  cloudConnected: "Cloud připojen.",
  connected: "připojeno.",
  dialing: "vytáčení...",
  error: "Chyba: ",
  cloudNotConnected: "Nepřipojeno! Zkontrolujte uživatelské jméno a heslo.",
  back: "Zpět",
  enterName: "Název ...",
  enterAddress: "Adresa ...",
  group: "skupina",
  save: "Uložit",
  saved: "Uloženo!",
  username: "Uživatelské jméno",
  password: "Heslo",
  passwdEmpty: "Heslo nemůže být prázdné.",
  unameEmpty: "Uživatelské jméno nemůže být prázdné. Nastavte ho v nastavení.",
  providePassword: "Pokud nenastavíte heslo, bude vyžadováno při každém připojení.",
  getPassword: "Heslo?",
  loginDetails: "Přihlašovací údaje",
  uploadKey: "Nahrát klíč",
  hasCertificate: "Certifikát nahrán",
  showonstart: "Zobrazit při spuštění",
  edgeSwipe: "Přejetím vlevo se vrátíte do hlavního menu.",
  disconnect: "Odpojit",
  devices: "Zařízení",
  favorites: "Oblíbené",
  settings: "Nastavení",
  searchDevices: "Hledat zařízení...",
  noResults: "Žádné výsledky",
  deviceWord: "zařízení",
  disconnecting: "Odpojování...",
  loadingInterfaces: "Načítám rozhraní...",
  cancelConnection: "Zrušit připojení",
  certMissing: "Certifikát chybí",
  displaySettings: "Zobrazení",
  hideDisconnected: "Skrýt odpojená zařízení",
  language: "Jazyk",
  defaultOption: "— výchozí —",
  uploading: "Nahrávám...",
  badCredentials: "Nesprávné uživatelské jméno nebo heslo.",
  emptyFile: "Vybraný soubor je prázdný.",
  connectionTimeout: "Připojení vypršelo. Nepodařilo se připojit k zařízení.",
  retry: "Zkusit znovu",
  sidecarErrorTitle: "Nepodařilo se spustit server",
  sidecarErrorDesc:
    "rer2-evuder neodpovídá na portu 47821.\nZkontrolujte antivirový program nebo restartujte aplikaci.",
  restart: "Restartovat",
};

const de: LanguageTable = {
  cloudConnecting: "Cloudverbindung wird aufgebaut...",
  cloudConnected: "Verbunden mit der Cloud.",
  connected: "Verbunden.",
  dialing: "Einwahl...",
  error: "Fehler: ",
  cloudNotConnected: "Keine Verbindung zur Cloud. Überprüfen Sie Benutzername und Passwort.",
  back: "Zurück",
  enterName: "Name eingeben ...",
  enterAddress: "Adresse eingeben ...",
  group: "Gruppe",
  save: "Speichern",
  saved: "Gespeichert!",
  username: "Benutzername",
  password: "Passwort",
  passwdEmpty: "Passwort kann nicht leer sein.",
  unameEmpty: "Benutzername kann nicht leer sein. Bitte in Einstellungen eintragen.",
  providePassword: "Ohne Passworteingabe bei Cloudeinwahl erneute Abfrage.",
  getPassword: "Passwort überprüfen?",
  loginDetails: "Anmeldedaten",
  uploadKey: "Schlüssel hochladen",
  hasCertificate: "Zertifikat vorhanden",
  showonstart: "Beim Start anzeigen",
  edgeSwipe: "Wischen zum Hauptmenü.",
  disconnect: "Trennen",
  devices: "Geräte",
  favorites: "Favoriten",
  settings: "Einstellungen",
  searchDevices: "Geräte suchen...",
  noResults: "Keine Ergebnisse",
  deviceWord: "Geräte",
  disconnecting: "Trenne Verbindung...",
  loadingInterfaces: "Lade Schnittstellen...",
  cancelConnection: "Verbindung abbrechen",
  certMissing: "Zertifikat fehlt",
  displaySettings: "Anzeige",
  hideDisconnected: "Getrennte Geräte ausblenden",
  language: "Sprache",
  defaultOption: "— Standard —",
  uploading: "Wird hochgeladen...",
  badCredentials: "Ungültiger Benutzername oder Passwort.",
  emptyFile: "Die ausgewählte Datei ist leer.",
  connectionTimeout: "Zeitüberschreitung. Verbindung zum Gerät konnte nicht hergestellt werden.",
  retry: "Erneut versuchen",
  sidecarErrorTitle: "Server konnte nicht gestartet werden",
  sidecarErrorDesc:
    "rer2-evuder antwortet nicht auf Port 47821.\nÜberprüfen Sie Ihr Antivirenprogramm oder starten Sie die Anwendung neu.",
  restart: "Neu starten",
};

export const translations: Readonly<Record<string, Readonly<Partial<Record<string, string>>>>> = { cs, en, de };

/** Known keys always have a text; any other key may have none, and then nothing is shown. */
export interface Translator {
  (key: TranslationKey): string;
  (key: string): string | undefined;
}

export interface TranslatorWithLang {
  t: Translator;
  lang: string;
}

// Own-property look-ups only: a stored code such as "constructor" must not
// reach Object.prototype and come back as a function.
function own<T>(record: Readonly<Partial<Record<string, T>>>, key: string): T | undefined {
  return Object.prototype.hasOwnProperty.call(record, key) ? record[key] : undefined;
}

export function detectLanguage(): Lang {
  const browser = (typeof navigator !== "undefined" && navigator.language) || "";
  const primary = browser.split("-")[0];
  return primary === "cs" || primary === "de" ? primary : "en";
}

export function makeTranslator(lang?: string): TranslatorWithLang {
  const chosen = lang === undefined ? detectLanguage() : lang;
  const fallback = translations.en;
  const table = own(translations, chosen) ?? fallback;
  const t = ((key: string) => own(table, key) ?? own(fallback, key)) as Translator;
  return { t, lang: chosen };
}
