// Sentences that the talk-off tests have speech synthesisers say: everyday
// telephone talk, prompts, spoken digit strings and numbers, spelled letters,
// long vowels and sung-sounding syllables, in several languages.
#pragma once

namespace kiv::test {

struct TalkOffText {
    const char* language;  // espeak-ng voice prefix
    const char* text;
};

inline constexpr TalkOffText kTalkOffTexts[] = {
    {"en",
     "Hello, you have reached the front desk. Nobody is here to take your call right now, so "
     "please leave your name, your number and a short message after the tone, and we will call "
     "you back as soon as we can. If this is urgent, hang up and dial the operator."},
    {"en",
     "My number is five five five, one two three four. No, wait, that was the old one. The new "
     "one is zero one seven seven, nine eight six, two two four four. Did you get that? Seven "
     "seven, nine eight six, double two, double four."},
    {"en",
     "Zero. One. Two. Three. Four. Five. Six. Seven. Eight. Nine. Star. Hash. Pound. Oh. "
     "Nine one one. One eight hundred, three six nine, two five eight one. Four four four, six "
     "six six, eight eight eight. One, two, three, four, five, six, seven, eight, nine, ten."},
    {"en",
     "Thank you for calling. For sales, press one. For support, press two. To hear these options "
     "again, press the star key. To return to the main menu, press the hash key. Your call is "
     "important to us. Please stay on the line, an agent will be with you shortly."},
    {"en",
     "The weather for tomorrow: cloudy in the morning with a few showers, clearing in the "
     "afternoon. Highs of nineteen degrees, lows of eleven. Winds from the south west at twelve "
     "to fifteen miles per hour, gusting to thirty on the coast. Sunrise at six forty two."},
    {"en",
     "A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z. Alpha, "
     "bravo, charlie, delta, echo, foxtrot, golf, hotel, india, juliet, kilo, lima, mike, "
     "november, oscar, papa, quebec, romeo, sierra, tango, uniform, victor, whiskey, x ray, "
     "yankee, zulu."},
    {"en",
     "Oooh, eeeh, aaah, meee, moooo, laaa la la la, hmmmm, wheeeee, yeeees, nooooo. Sing a song "
     "of sixpence, a pocket full of rye. Do, re, mi, fa, so, la, ti, do. Hey hey hey, oh oh oh, "
     "ah ah ah, eee eee eee."},
    {"en",
     "She sells sea shells by the sea shore. Peter Piper picked a peck of pickled peppers. How "
     "much wood would a woodchuck chuck if a woodchuck could chuck wood? Red lorry, yellow lorry, "
     "red lorry, yellow lorry. Unique New York, unique New York."},
    {"en",
     "Your account balance is two thousand, four hundred and sixty seven pounds and thirty one "
     "pence. Your last payment of one hundred and twenty five pounds was received on the "
     "fourteenth of March. To make a payment, please enter your sixteen digit card number, "
     "followed by the hash key."},
    {"en",
     "Hi, it's me. I'm just calling to say I'll be about twenty minutes late. The traffic on the "
     "ring road is terrible again, there has been an accident near junction nine. Could you let "
     "the others know? Call me back on my mobile if anything changes. Bye for now."},
    {"en",
     "Flight two four seven to Amsterdam is now boarding at gate thirty six. Passengers in rows "
     "one to fifteen, please proceed to the gate. Flight eight one nine to Madrid has been "
     "delayed by forty five minutes. We apologise for any inconvenience."},
    {"en",
     "The meeting is at three thirty in room four hundred and ten, on the fourth floor. Bring "
     "the figures for the second quarter, and the drafts for the new price list. If you cannot "
     "attend, dial in on zero eight hundred, five six seven, eight nine zero, code one two three "
     "four hash."},
    {"de",
     "Guten Tag, Sie sind verbunden mit der Zentrale. Bitte hinterlassen Sie eine Nachricht "
     "nach dem Signalton. Null, eins, zwei, drei, vier, fünf, sechs, sieben, acht, neun. Meine "
     "Nummer ist null drei null, vier fünf sechs, sieben acht neun."},
    {"fr",
     "Bonjour, vous êtes bien au service client. Pour les ventes, tapez un. Pour l'assistance, "
     "tapez deux. Zéro, un, deux, trois, quatre, cinq, six, sept, huit, neuf, étoile, dièse."},
    {"es",
     "Hola, ha llamado a la oficina. En este momento no podemos atenderle. Deje su mensaje "
     "después de la señal. Cero, uno, dos, tres, cuatro, cinco, seis, siete, ocho, nueve."},
    {"it",
     "Buongiorno, avete chiamato il servizio clienti. Zero, uno, due, tre, quattro, cinque, sei, "
     "sette, otto, nove. Per parlare con un operatore, premere il tasto cancelletto."},
};

}  // namespace kiv::test
