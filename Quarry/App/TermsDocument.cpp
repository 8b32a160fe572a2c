#include "Quarry/App/TermsDocument.h"

namespace quarry {

// Its version line carries the terms version that acceptance is recorded against; a change of
// wording that asks users to accept again goes with a new version there.
constexpr std::string_view termsMarkdown =
    R"terms(# Quarry — Terms of Service, End-User License Agreement and Privacy Policy

**Effective date:** 1 June 2025
**Version:** 1.0.0
**Provider:** the Quarry team ("we", "us" and "our")
**Product:** Quarry, the desktop app that finds sales leads among public posts on X, together with its command-line tool and its updates (the "App")
**Contact:** legal@quarry.example

> This one document combines three agreements — the Terms of Service, the End-User License Agreement and the Privacy Policy. Together they govern your use of the App, and you accept all three at once when you select "Accept" in the App.

---

## 0. Agreement

These terms form a binding agreement between you and the Quarry team. By installing, opening or using the App you confirm that you have read them and that you accept them. If you use the App on behalf of a company or another organization, you accept them on its behalf and confirm that you have the authority to do so; "you" then means that organization as well as you.

If you do not agree, do not use the App: select "Decline & Quit" and delete it. We may publish a new version of this document; the App then shows it to you before you can go on, and the new version applies from the moment you accept it. The version you accepted and the time you accepted it are stored on your own computer only. Headings in this document are there to help you find your way; they do not change the meaning of the text under them.

---

## 1. End-User License Agreement

**1.1 Grant of license.** Subject to these terms, the Quarry team grants you a personal, non-exclusive, non-transferable and revocable license to install and use the App on computers that you own or control, for your own business or personal purposes. The license also covers the App's updates, unless an update comes with terms of its own.

**1.2 Restrictions.** You may not sell, rent, lend, sublicense or otherwise distribute the App; remove or alter its notices of ownership; use it to build a competing product or to offer lead searches as a service to others; or reverse engineer, decompile or disassemble it, except to the extent that the law that applies to you allows this despite this restriction.

**1.3 Ownership.** The App is licensed, not sold. The Quarry team and its licensors keep all rights, title and interest in the App, including every intellectual property right, other than the rights this license grants you. Feedback that you choose to send us may be used freely — without any obligation to you.

**1.4 Open-source components.** The App includes open-source software. Each such component is provided under its own license, which applies to that component in place of this one where the two differ; the notices are shipped with the App. Nothing in these terms restricts rights that an open-source license grants you.

**1.5 Term and end of the license.** This license lasts until it ends. It ends automatically if you break these terms, and you may end it at any time by deleting the App. When it ends you must stop using the App and delete every copy of it; the sections that by their nature should survive — including 1.3, 2.11 to 2.13 and the Privacy Policy — survive.

**1.6 Compliance with law.** You may use the App only as the law allows, including the export-control and sanctions laws that apply to you. You confirm that you are not barred from receiving software under those laws and that you will not use the App in a country or for a purpose that they prohibit.

---

## 2. Terms of Service

**2.1 Using Quarry.** The App searches public posts on X for signs that someone may need what you sell — for example a post that asks "can anyone recommend a tool for…" — scores them, and helps you review them and draft replies. You must be at least 18 years old and able to enter into a binding contract to use it. You are responsible for the computers on which you run the App and for keeping them secure.

**2.2 Your own keys and accounts.** The App does not come with access to X or to any language model. It works through the Grok CLI that you install and sign in to yourself, or through an X API key that you obtain yourself. Your agreements with those providers, their usage limits and their fees are your own, and every call that the App makes on your behalf counts against your accounts. If a provider suspends your account or key, the App cannot work around that.

**2.3 Searching X.** The App only reads posts that are public on X, through the access you configure. It does not log in to X as you and never posts on your behalf: a reply is sent only when you send it yourself on X. You must comply with X's terms, developer policies and rate limits, and you must respect the choices of the people whose posts you read — a deleted or protected post is no longer yours to use. If X or the model provider changes or withdraws its service, parts of the App may stop working; that is not a breach of these terms.

**2.4 Leads are suggestions.** Scores, summaries and draft replies are produced automatically, partly by a language model, and may be wrong, incomplete or out of date. They are suggestions for you to check, not statements of fact about any person or business. Decide for yourself whether a post is a real lead and whether, when and how to respond to it. Never rely on them alone for a decision that affects a person's rights — about employment, credit or housing, for example.

**2.5 Contacting people.** You alone decide whether to contact anyone the App finds, and you are responsible for every message you send. You must follow the laws that apply to your outreach, including the laws on unsolicited commercial messages, marketing consent, data protection and consumer protection, and the rules of the platforms you use to reach people.

**2.6 E-mail of leads.** If you give the App an e-mail address for leads, it registers that address with our e-mail service, which then sends the leads you chose to it — each new lead at once, or a daily summary. Nothing is e-mailed until you do this, and once you withdraw the address in settings we send no more lead e-mails. Give only an address that you are entitled to use.

**2.7 Your data.** Your monitors, leads, notes, drafts and settings belong to you. The App keeps them in files on your computer, and we do not receive, host or back them up. Keep your own backups of anything you cannot lose: if you delete the files, lose the computer or the files become damaged, we cannot restore them. The files are in documented, readable formats, so you can also move them to another computer or read them with other tools.

**2.8 Updates.** The App may check for new versions and offer to install them. An update may add, change or remove features. Some fixes matter for security or for continued access to X or the model provider, so we recommend installing updates when they are offered. We do not promise to support any version forever.

**2.9 Third-party services.** X, the Grok CLI, model providers, e-mail services and the other services that the App connects to are run by others, under their own terms and privacy policies. We do not control them and are not responsible for their availability, their content, their charges or what they do with the data that you send to them.

**2.10 Availability and support.** We work to keep the App useful and correct, but we do not promise that it will be free of errors, run without interruption or suit any particular purpose. Support, where offered, is given on a reasonable-efforts basis through the contact address at the top of this document. We may stop developing the App at any time; the version you have then keeps working for as long as the services it relies on allow.

**2.11 No warranty.** To the extent the law allows, the App is provided "as is" and "as available", without warranties of any kind, whether express, implied or statutory, including warranties of merchantability, fitness for a particular purpose, accuracy, quiet enjoyment and non-infringement. We do not promise that the App will find any particular number of leads — or that any lead will turn into a sale.

**2.12 Limitation of liability.** To the extent the law allows, the Quarry team is not liable for any indirect, incidental, special, consequential or punitive damages, or for any loss of profits, revenue, data or goodwill, arising from the App or these terms. Our total liability for all claims together is limited to the greater of the amount you paid us for the App in the twelve months before the claim and fifty US dollars. Some jurisdictions do not allow these exclusions or limits, so parts of them may not apply to you.

**2.13 Indemnity.** You will defend and indemnify the Quarry team against claims, losses and costs, including reasonable legal fees, that arise from your use of the App in breach of these terms or of the law — including the messages you send to people you found with it. We will tell you of any such claim promptly and let you take part in the defense at your own cost.

**2.14 Ending these terms.** You may stop using the App at any time. We may suspend or end your right to use it if you break these terms seriously or repeatedly, or if the law requires it. Ending these terms does not affect the rights and obligations that arose before.

These terms are governed by the laws of the place where the Quarry team is established, without regard to its rules on conflicts of law, and its courts have jurisdiction over disputes about them. If you are a consumer, you keep the protection of the mandatory laws of the country where you live and may also bring a claim in its courts.

If any part of these terms is found unenforceable, the rest remains in force and that part is applied as far as the law allows. Not enforcing a right is not a waiver of it. These terms are the whole agreement between you and us about the App, and you may not transfer them without our written consent.

---

## 3. Acceptable Use

You agree to use the App lawfully, and fairly towards the people whose posts it finds. In particular, you will not use the App to:

- harass, threaten, stalk or intimidate anyone, or target people because of a protected characteristic;
- send spam, bulk unsolicited messages or messages that hide who you are or why you are writing;
- build profiles of individuals beyond what finding and answering a sales lead needs, or sell lists of people;
- get around the rate limits, access controls or terms of X, or the limits of your Grok or X API plan;
- collect or process special categories of personal data, such as health, religion or political opinions;
- impersonate another person or business, or mislead anyone about who you are or what you offer;
- break any law, or help anyone else do what these rules forbid.

If you learn that your use of the App breaks these rules, stop at once. Breaking them ends your license under section 1.5, and we may tell X or the provider concerned where the law requires us to. If you are unsure whether a use is allowed, ask us first — we would rather answer a question than receive a complaint.

---

## 4. Privacy Policy

### 4.1 Who is responsible

This policy explains what happens to information when you use the App. The Quarry team is responsible only for the data that reaches us, described in 4.3 and 4.6 — error reports, support messages and the address and leads of lead e-mails. The data that the App keeps on your computer stays under your control, and for the personal data in it you decide the purposes and the means of processing.

### 4.2 What stays on your computer

The App stores its working data in local files in your home folder, readable by your user account. Nothing in this list is sent to us:

- the monitors you create, with their search queries, schedules and settings;
- the posts the App found, with the public profile details of their authors, their scores and summaries;
- your leads, their status, your notes and the reply drafts you write or generate;
- the voice profile and the examples that you give the App for drafting;
- the usage and cost records of your own Grok and X API calls;
- your settings, including the record of which version of these terms you accepted and when.

### 4.3 What leaves your computer

The App sends data over the network only for the purposes below, each time directly to the service concerned:

- search queries and the text of posts, to X or to the Grok CLI you configured, to find and score posts;
- the text of posts and your drafting instructions, to the model behind your Grok CLI, to write drafts;
- your e-mail address and the leads you chose, to our e-mail service, once you ask for lead e-mails;
- error reports and the messages you write to support, to our support service, as 4.6 describes;
- the App's version and platform, to our update service, when the App checks for a new version.

### 4.4 Public posts and the people who wrote them

Posts found on X may contain personal data about the people who wrote them. The App reads only what they made public, and it keeps that data on your computer for you. You decide what to keep and for how long — and you are responsible for handling it in line with the data protection laws that apply to you, including answering requests from those people. If someone asks you to remove what you keep about them, delete it from the App's files.

### 4.5 Keys and credentials

Your X API key is kept on your computer in an encrypted file that only that computer can open, and it is sent only to X, to authenticate your searches. Your Grok sign-in stays with the Grok CLI, which keeps it under its own terms. Neither is ever sent to us or included in error reports. Anyone who can sign in to your user account may still be able to use them, so protect that account with a strong password.

### 4.6 Error reports

When the App meets an error, it can send us an error report so that we can fix the problem. It does so only with your consent, given through the error-reporting switch that the App shows you when you first set it up; you can turn it off at any time in settings. You may also send a report or a message to support yourself. A report never holds your monitors, leads, searches, drafts or credentials; it holds:

- the App's version and the version of your operating system;
- the error code, the part of the App where the error happened and the error's message;
- the moment of the error, and whether the App sent the report or you sent it yourself;
- a random identifier of your installation, which says nothing about who you are;
- a note, but only if you type one in.

### 4.7 No tracking and no sale

The App contains no advertising, no analytics and no tracking code, and we do not build profiles of you. We do not sell personal data, share it for advertising or use it to train models. We receive personal data only in error reports, in the messages you write to support and in the lead e-mails you ask for. Our update service sees the address your computer connects from, as any server does, and we do not store it with anything else.

### 4.8 Legal bases

Where data protection law such as the GDPR applies, we process error reports on the basis of your consent — which you may withdraw at any time for future reports — lead e-mails on the basis of the service you asked us for, and support messages on the basis of our legitimate interest in answering them. Update checks rest on our legitimate interest in keeping the App secure and working.

### 4.9 Keeping and deleting data

We keep error reports and support messages for up to twelve months and then delete them, unless we need one for longer to fix a problem you reported. We keep the address for lead e-mails until you withdraw it, and the leads in those e-mails only as long as sending them takes. Local data stays on your computer until you delete it: delete the App's data folder, or the single files in it, yourself. Uninstalling the App alone may leave those files in place.

### 4.10 Your rights

Depending on where you live, you have rights over the personal data we hold about you. To use them, write to the contact address at the top of this document; we will answer within one month. You may:

- ask for a copy of the personal data we hold about you;
- ask us to correct data that is wrong or incomplete;
- ask us to delete your data, or to restrict how we use it;
- object to processing based on our legitimate interests, or withdraw your consent;
- complain to the data protection authority where you live or work.

### 4.11 Children and changes

The App is not meant for anyone under 18, and we do not knowingly receive data about children. If this policy changes, the App shows the new version and asks you to accept it before you can go on; the effective date and the version at the top of this document always say which version you are reading. We keep every earlier version of this document and send it to you on request — so you can always see what you agreed to.

---

## 5. Contact

Questions about these terms or about your privacy, and requests under section 4.10, can be sent to legal@quarry.example or through the support form in the App's settings. Please tell us which version of the App you use, and never send us your keys, passwords or other credentials.

We read every message and aim to answer within five working days — sooner for anything about security or personal data.)terms";

} // namespace quarry
